#pragma once

#include <cstddef>
#include <string>

struct srtp_ctx_t_;

namespace mdl {

// One direction's libsrtp session (RFC 3711): protects what we send or unprotects what we
// receive, for any SSRC of that direction. Used by one thread at a time.
class SrtpSession {
public:
    enum class Direction { kOutbound, kInbound };
    // 16-byte master key followed by the 14-byte master salt (RFC 4568 6.1).
    static constexpr std::size_t kKeyMaterialLength = 30;

    SrtpSession() = default;
    ~SrtpSession();
    SrtpSession(const SrtpSession&) = delete;
    SrtpSession& operator=(const SrtpSession&) = delete;

    // Creates the session for "AES_CM_128_HMAC_SHA1_80" or "AES_CM_128_HMAC_SHA1_32" (RTCP
    // always takes the 80-bit tag, RFC 4568 6.2.1) with `keyMaterial`. False, with the reason
    // logged, for another suite, key material of another length, or a library failure.
    bool Initialize(const std::string& suite, const std::string& keyMaterial, Direction direction);
    bool Valid() const { return session_ != nullptr; }

    // In place; `*length` is the packet's length before and after. `buffer` must have room for
    // the authentication tag (and the SRTCP index). Returns the library's status (0 = success).
    int Protect(unsigned char* buffer, int* length, bool rtcp);
    int Unprotect(unsigned char* buffer, int* length, bool rtcp);

private:
    srtp_ctx_t_* session_ = nullptr;
    std::string key_;
};

}  // namespace mdl
