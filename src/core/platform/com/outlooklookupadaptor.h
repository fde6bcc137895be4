#pragma once

#include <memory>
#include <string>

#include <sdbus-c++/IObject.h>

#include "platform/com/comptr.h"
#include "platform/com/ioutlooklookup.h"

namespace com {

// Serves the add-in's contact search on the bus. A request's callback is the object path it
// names on the connection that sent it; the search answers there. Calls arrive on whichever
// thread runs the connection's loop.
class OutlookLookupAdaptor {
public:
    OutlookLookupAdaptor(sdbus::IConnection& connection, const std::string& objectPath,
                         const ComPtr<IUnknown>& object);
    OutlookLookupAdaptor(const OutlookLookupAdaptor&) = delete;
    OutlookLookupAdaptor& operator=(const OutlookLookupAdaptor&) = delete;

private:
    void LookupContact(sdbus::MethodCall call);

    sdbus::IConnection& connection_;
    ComPtr<IOutlookLookup> lookup_;
    std::unique_ptr<sdbus::IObject> object_;
};

}  // namespace com
