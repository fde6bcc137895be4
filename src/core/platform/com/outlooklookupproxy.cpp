/*
 * Sends contact searches over the bus and keeps, for each accepted one, the adaptor through which
 * its answer arrives. LookupContact publishes the callback, sends its path with the query, waits
 * for the reply and files the adaptor under the returned id, by which CancelLookup later drops it.
 * The reply is handled on the connection's loop thread, so LookupContact must not be called from
 * there: it would block the very loop it waits for.
 */
#include "platform/com/outlooklookupproxy.h"

#include <unistd.h>

#include <future>

#include "orliskutils/textconversion.h"
#include "platform/com/buswire.h"

namespace com {

OutlookLookupProxy::OutlookLookupProxy(std::shared_ptr<sdbus::IConnection> connection,
                                       const BusAddress& address)
    : connection_(std::move(connection)),
      proxy_(sdbus::createProxy(*connection_, address.busName, address.objectPath)) {}

HRESULT OutlookLookupProxy::LookupContact(const wchar_t* query, std::uint32_t max_len,
                                          IOutlookLookupCallback* callback, wchar_t** guid) {
    if (!query || !callback || !guid) return E_POINTER;
    // Paths are unique per proxy and process, so two proxies never publish at the same path.
    const std::string path = "/org/dialcraft/Lumbrix/Callback/p" + std::to_string(getpid()) + "_" +
                             std::to_string(reinterpret_cast<std::uintptr_t>(this)) + "_" +
                             std::to_string(nextCallback_++);
    try {
        // This local owns the adaptor until the request is accepted, so each early return or
        // exception below destroys it.
        auto adaptor = std::make_unique<OutlookLookupCallbackAdaptor>(
            *connection_, path, ComPtr<IOutlookLookupCallback>(callback));
        // The answer may come back before the reply, so the reply is taken by the loop that
        // also serves the callback.
        using Reply = std::pair<HRESULT, std::string>;
        // Shared with the reply handler, which may still run after this method has stopped
        // waiting; its copy keeps the promise alive.
        auto done = std::make_shared<std::promise<Reply>>();
        auto replied = done->get_future();
        proxy_->callMethodAsync("LookupContact")
            .onInterface(wire::kLookupInterface)
            .withTimeout(wire::kCallTimeout)
            .withArguments(wire::ToWire(query), max_len, sdbus::ObjectPath(path))
            .uponReplyInvoke([done](const sdbus::Error* error, std::int32_t hr, std::string id) {
                done->set_value(error ? Reply(wire::FromBusError(*error), std::string())
                                      : Reply(hr, std::move(id)));
            });
        // One second longer than the call's own time-out, so that a bus time-out normally comes
        // through the handler as an error first.
        if (replied.wait_for(wire::kCallTimeout + std::chrono::seconds(1)) !=
            std::future_status::ready)
            return RPC_E_TIMEOUT;
        const auto [hr, id] = replied.get();
        if (Failed(hr)) return hr;
        // Copied before the adaptor is filed, so a failed allocation leaves no entry under an id
        // the caller never received.
        wchar_t* copy = wire::FromWire(id);
        if (!copy) return E_OUTOFMEMORY;
        callbacks_[orlisk::Utf8ToWideString(id)] = std::move(adaptor);
        *guid = copy;
        return hr;
    } catch (const sdbus::Error& error) {
        return wire::FromBusError(error);
    }
}

HRESULT OutlookLookupProxy::CancelLookup(const wchar_t* guid) {
    if (!guid) return E_POINTER;
    // An unknown guid erases nothing. The callback goes first, so it is gone even when the bus
    // call below fails.
    callbacks_.erase(guid);
    return wire::OnBus([&] {
        std::int32_t hr = E_FAIL;
        proxy_->callMethod("CancelLookup")
            .onInterface(wire::kLookupInterface)
            .withTimeout(wire::kCallTimeout)
            .withArguments(wire::ToWire(guid))
            .storeResultsTo(hr);
        return hr;
    });
}

}  // namespace com
