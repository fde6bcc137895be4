#include "engine/http/storemempolicy.h"

#include "orliskutils/logstatement.h"

namespace mdl {

namespace {
orlisk::LogChannel g_storeMemPolicyChannel(L"httpmanager");
}

const std::string& StoreMemPolicy::GetResponseBody() { return responseBody_; }

void StoreMemPolicy::SetRequestBody(const std::string& body) { requestBody_ = body; }

void StoreMemPolicy::OnWrite(const std::vector<char>& chunk) {
    ORLISK_LOG(g_storeMemPolicyChannel, orlisk::sev::debug)
        << "StoreMemPolice::OnWrite, size=" << chunk.size();
    responseBody_.append(chunk.data(), chunk.size());
    ORLISK_LOG(g_storeMemPolicyChannel, orlisk::sev::debug) << "StoreMemPolice::OnWrite finished";
}

// Request bodies may carry credentials, so only their size is logged.
std::string StoreMemPolicy::OnRead() {
    ORLISK_LOG(g_storeMemPolicyChannel, orlisk::sev::debug)
        << "StoreMemPolice::OnRead, request contents=" << requestBody_.size() << " bytes";
    return requestBody_;
}

}  // namespace mdl
