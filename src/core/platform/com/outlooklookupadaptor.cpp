/*
 * Turns bus calls into calls on the object's IOutlookLookup and replies with the HRESULT as a
 * plain integer. LookupContact takes the raw message because it needs the sender's name, which
 * together with the path in the request addresses the callback.
 */
#include "platform/com/outlooklookupadaptor.h"

#include "orliskutils/textconversion.h"
#include "platform/com/buswire.h"
#include "platform/com/outlooklookupcallbackproxy.h"

namespace com {

OutlookLookupAdaptor::OutlookLookupAdaptor(sdbus::IConnection& connection,
                                           const std::string& objectPath,
                                           const ComPtr<IUnknown>& object)
    : connection_(connection), object_(sdbus::createObject(connection, objectPath)) {
    object.As(&lookup_);
    // An object without the interface gets no methods, which is why the handlers use lookup_
    // unchecked.
    if (lookup_) {
        object_->registerMethod(wire::kLookupInterface, "LookupContact", "suo",
                                {"query", "max_len", "callback"}, "is", {"hr", "guid"},
                                [this](sdbus::MethodCall call) { LookupContact(std::move(call)); });
        object_->registerMethod("CancelLookup")
            .onInterface(wire::kLookupInterface)
            .withInputParamNames("guid")
            .withOutputParamNames("hr")
            .implementedAs([this](const std::string& guid) -> std::int32_t {
                return lookup_->CancelLookup(orlisk::Utf8ToWideString(guid).c_str());
            });
    }
    object_->finishRegistration();
}

void OutlookLookupAdaptor::LookupContact(sdbus::MethodCall call) {
    std::string query;
    std::uint32_t maxLen = 0;
    sdbus::ObjectPath callbackPath;
    // Extraction has to follow the registered signature "suo": string, unsigned integer, object
    // path.
    call >> query >> maxLen >> callbackPath;
    const ComPtr<IOutlookLookupCallback> callback(
        new OutlookLookupCallbackProxy(connection_, call.getSender(), callbackPath));
    wchar_t* guid = nullptr;
    const HRESULT hr = lookup_->LookupContact(orlisk::Utf8ToWideString(query).c_str(), maxLen,
                                              callback.Get(), &guid);
    auto reply = call.createReply();
    // The guid is passed on only when the call succeeded. It is freed after being written to the
    // reply, and the null it starts with is harmless to CoTaskMemFree.
    reply << static_cast<std::int32_t>(hr) << wire::ToWire(Succeeded(hr) ? guid : nullptr);
    CoTaskMemFree(guid);
    reply.send();
}

}  // namespace com
