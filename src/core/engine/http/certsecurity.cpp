#include "engine/http/certsecurity.h"

#include <openssl/x509.h>

#include "engine/http/icertstore.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"

namespace mdl {
namespace {

orlisk::LogChannel g_certSecurityChannel(L"engine");

}  // namespace

CertSecurity::CertSecurity(const ICertStore& store) {
    for (const std::wstring& folder : store.GetCaFolders()) {
        setCaDirectory(orlisk::WideToNarrow(folder));
    }
    setValidation(store.IsValidationEnabled());
}

bool CertSecurity::verifyPeer(bool preverified, X509_STORE_CTX* store) {
    if (preverified) {
        return true;
    }
    char subject[256] = {};
    if (X509* certificate = X509_STORE_CTX_get_current_cert(store)) {
        X509_NAME_oneline(X509_get_subject_name(certificate), subject, sizeof subject);
    }
    ORLISK_LOG(g_certSecurityChannel, orlisk::sev::debug)
        << "Error when verifying peer's chain of certificates: "
        << X509_verify_cert_error_string(X509_STORE_CTX_get_error(store))
        << ", depth=" << X509_STORE_CTX_get_error_depth(store) << " " << subject;
    return false;
}

}  // namespace mdl
