#include "sipstack/transport/security.h"

#include <arpa/inet.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>

#include <boost/asio/ssl/context.hpp>
#include <boost/asio/ssl/verify_context.hpp>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sipstack/message/baseexception.h"

namespace sip {
namespace {

orlisk::LogChannel g_securityChannel(L"resiprocate");

bool IsNumericAddress(const std::string& host) {
    unsigned char buffer[16];
    return inet_pton(AF_INET, host.c_str(), buffer) == 1 ||
           inet_pton(AF_INET6, host.c_str(), buffer) == 1;
}

std::string SubjectOf(X509* certificate) {
    if (certificate == nullptr) {
        return "(none)";
    }
    char line[256] = {};
    X509_NAME_oneline(X509_get_subject_name(certificate), line, sizeof line);
    return line;
}

void AddCaFolder(X509_STORE* store, const std::string& folder) {
    if (X509_STORE_load_path(store, folder.c_str()) != 1) {
        ORLISK_LOG(g_securityChannel, orlisk::sev::error)
            << "Security: cannot use CA folder " << folder;
    }
}

}  // namespace

const std::string Security::kDefaultCiphers = "HIGH:!aNULL:!eNULL:!RC4:!MD5:!3DES";

Security::Security(const std::string& cipherList)
    : mContext(std::make_unique<boost::asio::ssl::context>(boost::asio::ssl::context::tls_client)) {
    SSL_CTX* ctx = mContext->native_handle();
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    if (SSL_CTX_set_cipher_list(ctx, cipherList.c_str()) != 1) {
        throw BaseException("no usable TLS cipher in \"" + cipherList + "\"");
    }
    setValidation(true);
}

Security::~Security() = default;

void Security::setCaDirectory(const std::string& folder) {
    mCaFolders.push_back(folder);
    AddCaFolder(SSL_CTX_get_cert_store(mContext->native_handle()), folder);
}

void Security::reloadTrust() {
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr) {
        ORLISK_LOG(g_securityChannel, orlisk::sev::error)
            << "Security::reloadTrust: no memory for a certificate store; the old one stays";
        return;
    }
    for (const std::string& folder : mCaFolders) AddCaFolder(store, folder);
    // Handshakes take the context's store when they check a chain, all on this thread: none is
    // using the old one, which goes here.
    SSL_CTX_set_cert_store(mContext->native_handle(), store);
}

void Security::setValidation(bool validate) {
    mValidate = validate;
    if (!validate) {
        ORLISK_LOG(g_securityChannel, orlisk::sev::warning)
            << "Security: TLS certificate validation is OFF: SIP servers are not authenticated";
        mContext->set_verify_mode(boost::asio::ssl::verify_none);
        return;
    }
    mContext->set_verify_mode(boost::asio::ssl::verify_peer |
                              boost::asio::ssl::verify_fail_if_no_peer_cert);
    mContext->set_verify_callback(
        [this](bool preverified, boost::asio::ssl::verify_context& store) {
            return verifyPeer(preverified, store.native_handle());
        });
}

void Security::prepareClient(SSL* ssl, const std::string& domain) const {
    const bool numeric = IsNumericAddress(domain);
    if (!numeric) {
        SSL_set_tlsext_host_name(ssl, domain.c_str());
    }
    if (!mValidate) {
        return;
    }
    // RFC 5922 section 4: the certificate must name the domain we asked for.
    X509_VERIFY_PARAM* param = SSL_get0_param(ssl);
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    const int ok = numeric ? X509_VERIFY_PARAM_set1_ip_asc(param, domain.c_str())
                           : X509_VERIFY_PARAM_set1_host(param, domain.c_str(), 0);
    if (ok != 1) {
        throw BaseException("cannot check the server's name against \"" + domain + "\"");
    }
}

boost::asio::ssl::context& Security::context() { return *mContext; }

bool Security::verifyPeer(bool preverified, X509_STORE_CTX* store) {
    if (!preverified) {
        const int error = X509_STORE_CTX_get_error(store);
        ORLISK_LOG(g_securityChannel, orlisk::sev::warning)
            << "Security: server certificate refused: " << X509_verify_cert_error_string(error)
            << ", depth " << X509_STORE_CTX_get_error_depth(store) << " "
            << SubjectOf(X509_STORE_CTX_get_current_cert(store));
    }
    return preverified;
}

}  // namespace sip
