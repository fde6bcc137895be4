#include "sipstack/transport/tlsfailure.h"

#include <array>
#include <utility>

#include <openssl/x509_vfy.h>

namespace sip {

namespace {

using Kind = TlsFailure::Kind;

const std::array<std::pair<Kind, std::string_view>, 4> kTexts = {{
    {Kind::kCertificateUntrusted, "TLS certificate not trusted"},
    {Kind::kNameMismatch, "TLS certificate names another host"},
    {Kind::kCertificateExpired, "TLS certificate expired or not yet valid"},
    {Kind::kHandshakeFailed, "TLS handshake failed"},
}};

}  // namespace

TlsFailure::Kind TlsFailure::FromVerifyResult(long verifyResult) {
    switch (verifyResult) {
        case X509_V_OK: return Kind::kHandshakeFailed;
        case X509_V_ERR_HOSTNAME_MISMATCH:
        case X509_V_ERR_IP_ADDRESS_MISMATCH: return Kind::kNameMismatch;
        case X509_V_ERR_CERT_HAS_EXPIRED:
        case X509_V_ERR_CERT_NOT_YET_VALID: return Kind::kCertificateExpired;
        default:
            // Unknown issuer, self-signed, bad signature, wrong purpose: no chain to trust.
            return Kind::kCertificateUntrusted;
    }
}

std::string TlsFailure::Describe(Kind kind, const std::string& detail) {
    for (const auto& [known, text] : kTexts) {
        if (known == kind) return std::string(text) + ": " + detail;
    }
    return detail;
}

TlsFailure::Kind TlsFailure::FromReason(std::string_view reason) {
    for (const auto& [kind, text] : kTexts) {
        // The stack puts the target that failed in front: "TLS 192.0.2.1:5061: <reason>".
        const auto at = reason.find(text);
        if (at != std::string_view::npos && reason.substr(at + text.size()).starts_with(':')) {
            return kind;
        }
    }
    return Kind::kNone;
}

}  // namespace sip
