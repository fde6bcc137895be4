#pragma once

#include <memory>
#include <string>
#include <vector>

typedef struct x509_store_ctx_st X509_STORE_CTX;
typedef struct ssl_st SSL;

namespace boost::asio::ssl {
class context;
}

namespace sip {

// The TLS client side of the stack (OpenSSL 3): protocol versions, cipher list, the CA folder
// that server chains are checked against, and the host-name check. Validation can be turned
// off as a setting; that is logged loudly each time, because the server is then not
// authenticated at all. The stack owns it; it is configured before the stack thread starts, and
// afterwards only the stack thread uses it (handshakes, and reloadTrust). A subclass may watch
// the chain check through verifyPeer.
class Security {
public:
    // `cipherList` in OpenSSL's syntax, for TLS 1.2 (TLS 1.3 uses OpenSSL's suites).
    explicit Security(const std::string& cipherList = kDefaultCiphers);
    virtual ~Security();
    Security(const Security&) = delete;
    Security& operator=(const Security&) = delete;

    static const std::string kDefaultCiphers;

    // A hashed CA folder (c_rehash layout) as the certificate store exports it.
    void setCaDirectory(const std::string& folder);
    // Stack thread: connections made from now on check servers against the CA folders as they
    // read now. OpenSSL keeps each authority it has looked up, so without this a server
    // renewed under a new authority of the same name stays refused; connections already made
    // are left as they are.
    void reloadTrust();
    // On by default.
    void setValidation(bool validate);
    bool isValidationEnabled() const { return mValidate; }

    // Prepares one client connection to a server that must prove it is `domain` (a DNS name or a
    // numeric address): SNI and, when validating, the host-name or address check.
    void prepareClient(SSL* ssl, const std::string& domain) const;

    boost::asio::ssl::context& context();

protected:
    // OpenSSL's verdict on one certificate of the chain (RFC 5280 path and host name); the
    // default logs a refusal and keeps the verdict.
    virtual bool verifyPeer(bool preverified, X509_STORE_CTX* store);

private:
    std::unique_ptr<boost::asio::ssl::context> mContext;
    std::vector<std::string> mCaFolders;
    bool mValidate = true;
};

}  // namespace sip
