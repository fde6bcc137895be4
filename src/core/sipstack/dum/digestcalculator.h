#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "sipstack/dum/digestcredential.h"

namespace sip {

// The hash arithmetic of HTTP digest authentication as SIP uses it (RFC 2617 3.2.2, RFC 7616
// 3.4.1): HA1, HA2 and the response, for MD5 and SHA-256, with qop "auth", "auth-int" or none
// (RFC 2069 form). Stateless; usable from any thread.
class DigestCalculator {
public:
    enum class Algorithm { Md5, Sha256 };

    // What one response is computed from. `qop` empty means no qop; `body` is used by auth-int.
    struct Input {
        Algorithm algorithm = Algorithm::Md5;
        std::string realm;
        std::string nonce;
        std::string method;
        std::string uri;
        std::string qop;
        std::string nonceCount;  // eight hex digits, e.g. "00000001"
        std::string cnonce;
        std::string body;
    };

    // The algorithm named by a challenge's "algorithm" parameter (absent means MD5); nullopt for
    // algorithms this stack does not answer (the -sess variants, SHA-512-256, unknown names).
    static std::optional<Algorithm> parseAlgorithm(std::string_view name);
    static const char* algorithmName(Algorithm algorithm);

    // Lower-case hex of the algorithm's hash of `text`.
    static std::string hashHex(Algorithm algorithm, std::string_view text);

    // HA1 from the credential. Throws std::invalid_argument for an HA1 credential and an
    // algorithm other than MD5: the stored hash cannot be converted.
    static std::string ha1(Algorithm algorithm, const DigestCredential& credential);

    // The "response" value for `input` answered with `credential`.
    static std::string response(const Input& input, const DigestCredential& credential);
};

}  // namespace sip
