#include "engine/media/srtpsession.h"

#include <srtp2/srtp.h>

#include <algorithm>
#include <cstring>
#include <mutex>

#include "engine/media/opensslsrtpcrypto.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"

namespace mdl {
namespace {

orlisk::LogChannel g_srtpSessionChannel(L"srtp");

bool InitLibrary() {
    static std::once_flag once;
    static srtp_err_status_t status = srtp_err_status_ok;
    std::call_once(once, [] {
        status = srtp_init();
        if (status == srtp_err_status_ok) {
            OpenSslSrtpCrypto::Install();  // else the library's own primitives, slower
        }
    });
    return status == srtp_err_status_ok;
}

}  // namespace

SrtpSession::~SrtpSession() {
    if (session_ != nullptr) {
        srtp_dealloc(session_);
    }
    // The key material goes with the session, not into freed memory as it was.
    std::fill(key_.begin(), key_.end(), '\0');
}

bool SrtpSession::Initialize(const std::string& suite, const std::string& keyMaterial,
                             Direction direction) {
    ORLISK_LOG(g_srtpSessionChannel, orlisk::sev::trace)
        << "Initialised with ssrcType: "
        << static_cast<int>(direction == Direction::kOutbound ? ssrc_any_outbound
                                                              : ssrc_any_inbound);
    if (session_ != nullptr || !InitLibrary()) {
        return false;
    }
    srtp_policy_t policy;
    std::memset(&policy, 0, sizeof policy);
    if (suite == "AES_CM_128_HMAC_SHA1_80") {
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtp);
    } else if (suite == "AES_CM_128_HMAC_SHA1_32") {
        srtp_crypto_policy_set_aes_cm_128_hmac_sha1_32(&policy.rtp);
    } else {
        ORLISK_LOG(g_srtpSessionChannel, orlisk::sev::error)
            << "SrtpSession failed to create session invalid crypto: " << suite;
        return false;
    }
    if (keyMaterial.size() != kKeyMaterialLength) {
        ORLISK_LOG(g_srtpSessionChannel, orlisk::sev::error)
            << "SrtpSession failed to create session: key material of " << keyMaterial.size()
            << " bytes";
        return false;
    }
    srtp_crypto_policy_set_aes_cm_128_hmac_sha1_80(&policy.rtcp);
    key_ = keyMaterial;
    policy.ssrc.type = direction == Direction::kOutbound ? ssrc_any_outbound : ssrc_any_inbound;
    policy.ssrc.value = 0;
    policy.key = reinterpret_cast<unsigned char*>(key_.data());
    policy.window_size = 0;  // the library's default replay window
    policy.allow_repeat_tx = 0;
    policy.next = nullptr;
    srtp_t session = nullptr;
    const srtp_err_status_t err = srtp_create(&session, &policy);
    if (err != srtp_err_status_ok) {
        ORLISK_LOG(g_srtpSessionChannel, orlisk::sev::error)
            << "SrtpSession failed to create session err: " << static_cast<int>(err);
        return false;
    }
    session_ = session;
    return true;
}

int SrtpSession::Protect(unsigned char* buffer, int* length, bool rtcp) {
    return rtcp ? srtp_protect_rtcp(session_, buffer, length)
                : srtp_protect(session_, buffer, length);
}

int SrtpSession::Unprotect(unsigned char* buffer, int* length, bool rtcp) {
    return rtcp ? srtp_unprotect_rtcp(session_, buffer, length)
                : srtp_unprotect(session_, buffer, length);
}

}  // namespace mdl
