#pragma once

#include <string>
#include <string_view>

namespace sip {

// Why a TLS connection to a server could not be made, in the kinds a user can act on: a
// certificate that no trusted authority issued, one issued for another name, one outside its
// validity period, or a handshake that failed for any other reason. A connection reports its end
// as text (it becomes the Warning of the failure the stack makes for each request that could not
// go); this is the one place that writes the kind into that text and reads it back.
struct TlsFailure {
    enum class Kind {
        kNone = 0,  // not a TLS failure
        kCertificateUntrusted = 1,
        kNameMismatch = 2,
        kCertificateExpired = 3,  // or not valid yet
        kHandshakeFailed = 4,
    };

    // The kind of OpenSSL's verification result of a failed handshake (X509_V_OK: it failed
    // for another reason).
    static Kind FromVerifyResult(long verifyResult);
    // The reason text of a connection that failed with `kind`, `detail` appended.
    static std::string Describe(Kind kind, const std::string& detail);
    // The kind a reason text written by Describe names, also behind what the stack adds in
    // front (the target); kNone for any other text.
    static Kind FromReason(std::string_view reason);
};

}  // namespace sip
