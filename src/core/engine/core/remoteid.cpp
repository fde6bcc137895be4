#include "engine/core/remoteid.h"

#include "orliskutils/textconversion.h"

namespace mdl {

std::wstring RemoteId::GetDisplayString() const {
    if (!nameAddr_.displayName().empty()) return orlisk::Utf8ToWideString(nameAddr_.displayName());
    if (!nameAddr_.uri().user().empty()) return orlisk::Utf8ToWideString(nameAddr_.uri().user());
    const std::string address = nameAddr_.uri().toString();
    return address.empty() ? L"<error>" : orlisk::Utf8ToWideString(address);
}

}  // namespace mdl
