#pragma once

#include <memory>
#include <string>

#include <sdbus-c++/IObject.h>

#include "platform/com/comptr.h"
#include "platform/com/ioutlooklookupcallback.h"

namespace com {

// Serves one search's answer object of the program at its own path while the search is
// pending. The contacts it hands on are the caller's: freed here once the call returns.
class OutlookLookupCallbackAdaptor {
public:
    OutlookLookupCallbackAdaptor(sdbus::IConnection& connection, const std::string& objectPath,
                                 ComPtr<IOutlookLookupCallback> callback);
    OutlookLookupCallbackAdaptor(const OutlookLookupCallbackAdaptor&) = delete;
    OutlookLookupCallbackAdaptor& operator=(const OutlookLookupCallbackAdaptor&) = delete;

private:
    ComPtr<IOutlookLookupCallback> callback_;
    std::unique_ptr<sdbus::IObject> object_;
};

}  // namespace com
