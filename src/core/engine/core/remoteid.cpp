#include "engine/core/remoteid.h"

#include <boost/algorithm/string/predicate.hpp>

#include "orliskutils/textconversion.h"

namespace mdl {

RemoteId RemoteId::FromCaller(const sip::NameAddr& caller) {
    const sip::Uri& uri = caller.uri();
    const bool anonymous = boost::iequals(uri.user(), "anonymous") ||
                           boost::iequals(uri.host(), "anonymous.invalid") ||
                           boost::iequals(caller.displayName(), "anonymous");
    return RemoteId(caller, anonymous);
}

std::wstring RemoteId::GetDisplayString() const {
    if (!nameAddr_.displayName().empty()) return orlisk::Utf8ToWideString(nameAddr_.displayName());
    if (!nameAddr_.uri().user().empty()) return orlisk::Utf8ToWideString(nameAddr_.uri().user());
    const std::string address = nameAddr_.uri().toString();
    return address.empty() ? L"<error>" : orlisk::Utf8ToWideString(address);
}

}  // namespace mdl
