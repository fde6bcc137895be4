#pragma once

#include <cstddef>
#include <string>

#include "engine/media/isrtpsession.h"

struct srtp_ctx_t_;

namespace mdl {

// One direction's libsrtp session (RFC 3711): protects what we send or unprotects what we
// receive, for any SSRC of that direction. Used by one thread at a time.
class SrtpSession final : public ISrtpSession {
public:
    // 16-byte master key followed by the 14-byte master salt (RFC 4568 6.1).
    static constexpr std::size_t kKeyMaterialLength = 30;

    SrtpSession() = default;
    ~SrtpSession() override;
    SrtpSession(const SrtpSession&) = delete;
    SrtpSession& operator=(const SrtpSession&) = delete;

    bool Initialize(const std::string& suite, const std::string& keyMaterial,
                    Direction direction) override;
    bool Valid() const override { return session_ != nullptr; }
    int Protect(unsigned char* buffer, int* length, bool rtcp) override;
    int Unprotect(unsigned char* buffer, int* length, bool rtcp) override;

private:
    srtp_ctx_t_* session_ = nullptr;
    std::string key_;
};

}  // namespace mdl
