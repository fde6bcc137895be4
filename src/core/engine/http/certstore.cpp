#include "engine/http/certstore.h"

#include "orliskutils/catchall.h"
#include "orliskutils/logstatement.h"
#include "platform/localmachine.h"

namespace mdl {

namespace {
orlisk::LogChannel g_channel(L"engine");
}  // namespace

CertStore::CertStore(const std::wstring& folder, bool validate, const std::wstring& extraCaFile)
    : folder_(folder), validate_(validate) {
    // Certificates that cannot be read are a reason to trust less, never to fail the engine's
    // start: TLS then refuses the servers they would have vouched for.
    try {
        localmachine::PrepareCerts(folder_, extraCaFile);
    }
    ORLISK_CATCH_ALL
}

CertStore::~CertStore() {
    if (!localmachine::RemoveCerts(folder_)) {
        ORLISK_LOG(g_channel, orlisk::sev::warning) << L"CertStore: could not remove " << folder_;
    }
}

}  // namespace mdl
