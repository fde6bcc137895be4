#pragma once

#include <memory>
#include <string>

#include <sdbus-c++/IProxy.h>

#include "platform/com/comobject.h"
#include "platform/com/ioutlooklookupcallback.h"

namespace com {

// The program's answer object for one contact search, as the add-in reaches it: at the object
// path the request named, on the bus connection that sent the request.
class OutlookLookupCallbackProxy final : public ComObject<IOutlookLookupCallback> {
public:
    OutlookLookupCallbackProxy(sdbus::IConnection& connection, const std::string& sender,
                               const std::string& objectPath);

    HRESULT LookupSuccess(const wchar_t* guid, std::uint32_t res_len, std::uint32_t total_len,
                          const OutlookContact* res) override;
    HRESULT LookupFailure(const wchar_t* guid, HRESULT hr) override;

private:
    std::unique_ptr<sdbus::IProxy> proxy_;
};

}  // namespace com
