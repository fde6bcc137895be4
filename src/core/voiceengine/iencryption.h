#pragma once

namespace voe {

// An external packet protector (the program's SRTP). The engine passes every RTP and RTCP packet
// of a channel through it: encrypt and encrypt_rtcp on the send worker thread, decrypt and
// decrypt_rtcp on the thread that handed the packet in. `out_data` has room for `bytes_in` plus
// kMaxOverhead bytes; a negative or too large `*bytes_out`, or an out length of 0, drops the
// packet.
class IEncryption {
public:
    static constexpr int kMaxOverhead = 64;

    virtual void encrypt(int channel, unsigned char* in_data, unsigned char* out_data, int bytes_in,
                         int* bytes_out) = 0;
    virtual void decrypt(int channel, unsigned char* in_data, unsigned char* out_data, int bytes_in,
                         int* bytes_out) = 0;
    virtual void encrypt_rtcp(int channel, unsigned char* in_data, unsigned char* out_data,
                              int bytes_in, int* bytes_out) = 0;
    virtual void decrypt_rtcp(int channel, unsigned char* in_data, unsigned char* out_data,
                              int bytes_in, int* bytes_out) = 0;

protected:
    virtual ~IEncryption() = default;
};

}  // namespace voe
