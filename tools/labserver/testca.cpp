#include "testca.h"

#include <fstream>
#include <stdexcept>

#include <openssl/ec.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace labserver {

namespace {

struct PkeyFree {
    void operator()(EVP_PKEY* p) const { EVP_PKEY_free(p); }
};
struct X509Free {
    void operator()(X509* p) const { X509_free(p); }
};
struct BioFree {
    void operator()(BIO* p) const { BIO_free(p); }
};
using PkeyPtr = std::unique_ptr<EVP_PKEY, PkeyFree>;
using X509Ptr = std::unique_ptr<X509, X509Free>;
using BioPtr = std::unique_ptr<BIO, BioFree>;

void Check(bool ok, const char* what) {
    if (!ok) throw std::runtime_error(std::string("test CA: ") + what + " failed");
}

PkeyPtr NewKey() {
    PkeyPtr key(EVP_EC_gen("P-256"));
    Check(key != nullptr, "EC key generation");
    return key;
}

std::string BioText(BIO* bio) {
    char* data = nullptr;
    const long size = BIO_get_mem_data(bio, &data);
    return std::string(data, static_cast<std::size_t>(size));
}

std::string CertificateToPem(X509* cert) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    Check(PEM_write_bio_X509(bio.get(), cert) == 1, "PEM write");
    return BioText(bio.get());
}

std::string KeyToPem(EVP_PKEY* key) {
    BioPtr bio(BIO_new(BIO_s_mem()));
    Check(PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr) == 1,
          "key PEM write");
    return BioText(bio.get());
}

void AddExtension(X509* cert, X509* issuer, int nid, const std::string& value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value.c_str());
    Check(ext != nullptr, "extension");
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

X509Ptr NewCertificate(EVP_PKEY* key, const std::string& commonName, std::chrono::seconds validFrom,
                       std::chrono::seconds validFor) {
    X509Ptr cert(X509_new());
    Check(cert != nullptr, "X509_new");
    X509_set_version(cert.get(), 2);
    unsigned char serial[16];
    Check(RAND_bytes(serial, sizeof serial) == 1, "serial");
    serial[0] &= 0x7F;
    BIGNUM* bn = BN_bin2bn(serial, sizeof serial, nullptr);
    BN_to_ASN1_INTEGER(bn, X509_get_serialNumber(cert.get()));
    BN_free(bn);
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), static_cast<long>(validFrom.count()));
    X509_gmtime_adj(X509_getm_notAfter(cert.get()),
                    static_cast<long>((validFrom + validFor).count()));
    X509_set_pubkey(cert.get(), key);
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                               reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1,
                               0);
    return cert;
}

}  // namespace

struct TestCa::Keys {
    PkeyPtr key;
    X509Ptr cert;
};

TestCa::TestCa(const std::string& commonName) : keys_(std::make_unique<Keys>()) {
    keys_->key = NewKey();
    keys_->cert = NewCertificate(keys_->key.get(), commonName, std::chrono::seconds(-3600),
                                 std::chrono::seconds(86400 * 365));
    X509* cert = keys_->cert.get();
    X509_set_issuer_name(cert, X509_get_subject_name(cert));
    AddExtension(cert, cert, NID_basic_constraints, "critical,CA:TRUE");
    AddExtension(cert, cert, NID_key_usage, "critical,keyCertSign,cRLSign");
    AddExtension(cert, cert, NID_subject_key_identifier, "hash");
    Check(X509_sign(cert, keys_->key.get(), EVP_sha256()) > 0, "CA signing");
    caPem_ = CertificateToPem(cert);
}

TestCa::~TestCa() = default;

TestCa::Leaf TestCa::IssueServerCertificate(const LeafOptions& options) const {
    PkeyPtr key = NewKey();
    const std::string commonName = options.dnsNames.empty() ? "lab" : options.dnsNames.front();
    X509Ptr cert = NewCertificate(key.get(), commonName, options.validFrom, options.validFor);
    X509_set_issuer_name(cert.get(), X509_get_subject_name(keys_->cert.get()));
    std::string altNames;
    for (const auto& dns : options.dnsNames)
        altNames += (altNames.empty() ? "" : ",") + ("DNS:" + dns);
    for (const auto& ip : options.ipAddresses)
        altNames += (altNames.empty() ? "" : ",") + ("IP:" + ip);
    AddExtension(cert.get(), keys_->cert.get(), NID_basic_constraints, "critical,CA:FALSE");
    AddExtension(cert.get(), keys_->cert.get(), NID_ext_key_usage, "serverAuth");
    AddExtension(cert.get(), keys_->cert.get(), NID_authority_key_identifier, "keyid");
    if (!altNames.empty())
        AddExtension(cert.get(), keys_->cert.get(), NID_subject_alt_name, altNames);
    Check(X509_sign(cert.get(), keys_->key.get(), EVP_sha256()) > 0, "leaf signing");
    return Leaf{CertificateToPem(cert.get()), KeyToPem(key.get())};
}

std::filesystem::path TestCa::WriteCertificate(const std::filesystem::path& folder) const {
    const auto path = folder / "lab-ca.pem";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << caPem_;
    if (!out) throw std::runtime_error("test CA: cannot write " + path.string());
    return path;
}

}  // namespace labserver
