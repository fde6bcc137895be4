#include "engine/http/certstore.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "orliskutils/catchall.h"
#include "orliskutils/logstatement.h"
#include "platform/localmachine.h"

namespace mdl {

namespace {
orlisk::LogChannel g_certStoreChannel(L"engine");

// The extra CA file's bytes; empty when there is none or it cannot be read.
std::string ReadAll(const std::wstring& file) {
    if (file.empty()) return {};
    std::ifstream in(std::filesystem::path(file), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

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
    // them for each connection. The folder is rebuilt only when the extra CA file has changed
    // since the last complete export (or the folder has gone): every sign-in asks for a
    // refresh, and the engine's start has just built it.
    try {
        std::string extra = ReadAll(extraCaFile_);
        std::error_code error;
        if (exported_ && *exported_ == extra && std::filesystem::is_directory(folder_, error)) {
            ORLISK_LOG(g_certStoreChannel, orlisk::sev::debug)
                << L"CertStore::Refresh: " << folder_ << L" is up to date";
            return;
        }
        exported_.reset();
        if (localmachine::PrepareCerts(folder_, extraCaFile_, localmachine::SystemAnchors::Leave))
            exported_ = std::move(extra);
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
