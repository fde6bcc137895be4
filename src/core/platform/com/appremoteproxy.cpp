#include "platform/com/appremoteproxy.h"

#include "platform/com/buswire.h"
#include "platform/com/taskallocator.h"

namespace com {

AppRemoteProxy::AppRemoteProxy(std::shared_ptr<sdbus::IConnection> connection,
                               const BusAddress& address, std::set<std::string> busInterfaces)
    : connection_(std::move(connection)),
      proxy_(sdbus::createProxy(*connection_, address.busName, address.objectPath)),
      busInterfaces_(std::move(busInterfaces)) {}

HRESULT AppRemoteProxy::QueryInterface(const GUID& iid, void** object) {
    if (object) *object = nullptr;
    if (iid == IAppRemote::kIid && !busInterfaces_.count(wire::kAppRemoteInterface))
        return E_NOINTERFACE;
    if (iid == ILumbrixResources::kIid && !busInterfaces_.count(wire::kResourcesInterface))
        return E_NOINTERFACE;
    return ComObject::QueryInterface(iid, object);
}

HRESULT AppRemoteProxy::GetStatus(tagStatus* status) {
    if (!status) return E_POINTER;
    return wire::OnBus([&] {
        std::int32_t hr = E_FAIL;
        std::int16_t wireStatus = SignedOut;
        proxy_->callMethod("GetStatus")
            .onInterface(wire::kAppRemoteInterface)
            .withTimeout(wire::kCallTimeout)
            .storeResultsTo(hr, wireStatus);
        if (Succeeded(hr)) *status = wireStatus == SignedIn ? SignedIn : SignedOut;
        return hr;
    });
}

HRESULT AppRemoteProxy::PlaceCall(const wchar_t* number) {
    if (!number) return E_POINTER;
    return wire::OnBus([&] {
        std::int32_t hr = E_FAIL;
        proxy_->callMethod("PlaceCall")
            .onInterface(wire::kAppRemoteInterface)
            .withTimeout(wire::kCallTimeout)
            .withArguments(wire::ToWire(number))
            .storeResultsTo(hr);
        return hr;
    });
}

HRESULT AppRemoteProxy::PlaceCallUsingAnswerPlace(const wchar_t* number, const wchar_t* label) {
    if (!number) return E_POINTER;
    return wire::OnBus([&] {
        std::int32_t hr = E_FAIL;
        proxy_->callMethod("PlaceCallUsingAnswerPlace")
            .onInterface(wire::kAppRemoteInterface)
            .withTimeout(wire::kCallTimeout)
            .withArguments(wire::ToWire(number), wire::ToWire(label))
            .storeResultsTo(hr);
        return hr;
    });
}

HRESULT AppRemoteProxy::GetAnswerPlaces(int* len, OutlookAnswerPlace** ap) {
    if (!len || !ap) return E_POINTER;
    return wire::OnBus([&] {
        std::int32_t hr = E_FAIL;
        std::vector<wire::AnswerPlace> places;
        proxy_->callMethod("GetAnswerPlaces")
            .onInterface(wire::kAppRemoteInterface)
            .withTimeout(wire::kCallTimeout)
            .storeResultsTo(hr, places);
        if (Failed(hr)) return static_cast<HRESULT>(hr);
        auto* array = wire::ToTaskArray<OutlookAnswerPlace>(
            places,
            [](OutlookAnswerPlace& to, const wire::AnswerPlace& from) {
                to.type = wire::FromWire(from.get<0>());
                to.label = wire::FromWire(from.get<1>());
                to.uri = wire::FromWire(from.get<2>());
                return to.type && to.label && to.uri;
            },
            [](OutlookAnswerPlace& place) {
                CoTaskMemFree(place.type);
                CoTaskMemFree(place.label);
                CoTaskMemFree(place.uri);
            });
        if (!array) return E_OUTOFMEMORY;
        *len = static_cast<int>(places.size());
        *ap = array;
        return static_cast<HRESULT>(hr);
    });
}

HRESULT AppRemoteProxy::GetStringResources(int* count, OutlookStringResource** resources) {
    if (!count || !resources) return E_POINTER;
    return wire::OnBus([&] {
        std::int32_t hr = E_FAIL;
        std::vector<wire::StringResource> texts;
        proxy_->callMethod("GetStringResources")
            .onInterface(wire::kResourcesInterface)
            .withTimeout(wire::kCallTimeout)
            .storeResultsTo(hr, texts);
        if (Failed(hr)) return static_cast<HRESULT>(hr);
        auto* array = wire::ToTaskArray<OutlookStringResource>(
            texts,
            [](OutlookStringResource& to, const wire::StringResource& from) {
                to.id = from.get<0>();
                to.text = wire::FromWire(from.get<1>());
                return to.text != nullptr;
            },
            [](OutlookStringResource& resource) { CoTaskMemFree(resource.text); });
        if (!array) return E_OUTOFMEMORY;
        *count = static_cast<int>(texts.size());
        *resources = array;
        return static_cast<HRESULT>(hr);
    });
}

}  // namespace com
