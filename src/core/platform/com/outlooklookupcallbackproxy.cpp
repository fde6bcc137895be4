/*
 * Carries a search's answer over the bus to the remote callback object. Both methods check their
 * pointers, convert the arguments to wire form and make a blocking call inside wire::OnBus, whose
 * lambda hands back the HRESULT that the far side replied with.
 */
#include "platform/com/outlooklookupcallbackproxy.h"

#include "platform/com/buswire.h"

namespace com {

OutlookLookupCallbackProxy::OutlookLookupCallbackProxy(sdbus::IConnection& connection,
                                                       const std::string& sender,
                                                       const std::string& objectPath)
    : proxy_(sdbus::createProxy(connection, sender, objectPath)) {}

HRESULT OutlookLookupCallbackProxy::LookupSuccess(const wchar_t* guid, std::uint32_t res_len,
                                                  std::uint32_t total_len,
                                                  const OutlookContact* res) {
    // A null res passes only with res_len 0, so an empty answer needs no array; with res_len 3 it
    // stops here, before the loop would read it.
    if (!guid || (res_len > 0 && !res)) return E_POINTER;
    std::vector<wire::Contact> contacts;
    for (std::uint32_t i = 0; i < res_len; ++i) contacts.push_back(wire::ToWire(res[i]));
    return wire::OnBus([&] {
        // Stands until the reply overwrites it, so no path starts out as a success.
        std::int32_t hr = E_FAIL;
        proxy_->callMethod("LookupSuccess")
            .onInterface(wire::kLookupCallbackInterface)
            .withTimeout(wire::kCallTimeout)
            .withArguments(wire::ToWire(guid), res_len, total_len, contacts)
            .storeResultsTo(hr);
        return hr;
    });
}

HRESULT OutlookLookupCallbackProxy::LookupFailure(const wchar_t* guid, HRESULT failure) {
    if (!guid) return E_POINTER;
    return wire::OnBus([&] {
        std::int32_t hr = E_FAIL;
        proxy_->callMethod("LookupFailure")
            .onInterface(wire::kLookupCallbackInterface)
            .withTimeout(wire::kCallTimeout)
            .withArguments(wire::ToWire(guid), failure)
            .storeResultsTo(hr);
        return hr;
    });
}

}  // namespace com
