#pragma once

#include <map>
#include <memory>
#include <string>

#include <sdbus-c++/IProxy.h>

#include "platform/com/comobject.h"
#include "platform/com/ioutlooklookup.h"
#include "platform/com/itemnamemap.h"
#include "platform/com/outlooklookupcallbackadaptor.h"

namespace com {

// The add-in's contact search as the program reaches it. Each request publishes its callback
// at a path of its own on the program's connection, whose loop must run on a thread of its own:
// it takes both the reply and the answer. The callback stays published until the request is
// cancelled or the proxy goes.
class OutlookLookupProxy final : public ComObject<IOutlookLookup> {
public:
    OutlookLookupProxy(std::shared_ptr<sdbus::IConnection> connection, const BusAddress& address);

    HRESULT LookupContact(const wchar_t* query, std::uint32_t max_len,
                          IOutlookLookupCallback* callback, wchar_t** guid) override;
    HRESULT CancelLookup(const wchar_t* guid) override;

private:
    std::shared_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IProxy> proxy_;
    std::map<std::wstring, std::unique_ptr<OutlookLookupCallbackAdaptor>> callbacks_;
    std::uint64_t nextCallback_ = 1;
};

}  // namespace com
