#include "engine/http/certstore.h"

#include "orliskutils/catchall.h"
#include "orliskutils/logstatement.h"
#include "platform/localmachine.h"

namespace mdl {

namespace {
orlisk::LogChannel g_certStoreChannel(L"engine");
}  // namespace

CertStore::CertStore(const std::wstring& folder, bool validate, const std::wstring& extraCaFile)
    : folder_(folder),
      validate_(validate),
      extraCaFile_(extraCaFile),
      systemFolders_(localmachine::SystemCertFolders()) {
    Refresh();
}

void CertStore::Refresh() {
    // Certificates that cannot be read are a reason to trust less, never to fail the engine's
    // start: TLS then refuses the servers they would have vouched for. The system's anchors are
    // not copied: OpenSSL looks them up in their own folders when a chain needs one, reading
    // them for each connection.
    try {
        localmachine::PrepareCerts(folder_, extraCaFile_, localmachine::SystemAnchors::Leave);
    }
    ORLISK_CATCH_ALL
}

std::vector<std::wstring> CertStore::GetCaFolders() const {
    std::vector<std::wstring> folders = systemFolders_;
    folders.push_back(folder_);
    return folders;
}

CertStore::~CertStore() {
    if (!localmachine::RemoveCerts(folder_)) {
        ORLISK_LOG(g_certStoreChannel, orlisk::sev::warning)
            << L"CertStore: could not remove " << folder_;
    }
}

}  // namespace mdl
