#pragma once

namespace mdl {

// The SRTP library's two primitives for AES_CM_128_HMAC_SHA1_* (AES-128 in counter mode, key
// derivation included, and HMAC-SHA1) on OpenSSL's libcrypto, put in place of the library's own.
// Debian builds libsrtp2 on NSS, which sets up a new PKCS #11 context for every packet and loads
// its soft token at the first session: several times the cost per packet. The library goes on
// doing SRTP itself (keys, replay list, packet formats); only the primitives change, and each is
// taken only once it has passed the library's self-test with its RFC test vectors.
class OpenSslSrtpCrypto {
public:
    // After srtp_init, before the first session; once per process. False (the library's own
    // primitives stay) when libcrypto or a self-test fails.
    static bool Install();
};

}  // namespace mdl
