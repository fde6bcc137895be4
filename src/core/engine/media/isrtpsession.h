#pragma once

#include <string>

namespace mdl {

// One direction's SRTP session (RFC 3711) as the media layer drives it: made by the media
// module (IMediaModule), which carries the SRTP library. Used by one thread at a time.
class ISrtpSession {
public:
    enum class Direction { kOutbound, kInbound };

    virtual ~ISrtpSession() = default;

    // Creates the session for "AES_CM_128_HMAC_SHA1_80" or "AES_CM_128_HMAC_SHA1_32" (RTCP
    // always takes the 80-bit tag, RFC 4568 6.2.1) with `keyMaterial`. False, with the reason
    // logged, for another suite, key material of another length, or a library failure.
    virtual bool Initialize(const std::string& suite, const std::string& keyMaterial,
                            Direction direction) = 0;
    virtual bool Valid() const = 0;

    // In place; `*length` is the packet's length before and after. `buffer` must have room for
    // the authentication tag (and the SRTCP index). Returns the library's status (0 = success).
    virtual int Protect(unsigned char* buffer, int* length, bool rtcp) = 0;
    virtual int Unprotect(unsigned char* buffer, int* length, bool rtcp) = 0;
};

}  // namespace mdl
