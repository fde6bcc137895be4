#include "platform/com/appremoteproxy.h"

#include "platform/com/buswire.h"
#include "platform/com/taskallocator.h"

namespace com {

namespace {

// Runs one bus call; a bus failure becomes its HRESULT.
template <typename Call>
HRESULT OnBus(Call&& call) {
    try {
        return call();
    } catch (const sdbus::Error& error) {
        return wire::FromBusError(error);
    }
}

// A task-allocated array of `items.size()` elements filled by `fill`, which answers false when
// memory runs out; then everything allocated so far is released through `clear` and null
// comes back.
template <typename Element, typename Item, typename Fill, typename Clear>
Element* ToTaskArray(const std::vector<Item>& items, Fill fill, Clear clear) {
    auto* array = static_cast<Element*>(CoTaskMemAlloc(items.size() * sizeof(Element)));
    if (!array) return nullptr;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!fill(array[i], items[i])) {
            for (std::size_t j = 0; j <= i; ++j) clear(array[j]);
            CoTaskMemFree(array);
            return nullptr;
        }
    }
    return array;
}

}  // namespace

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
    return OnBus([&] {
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
    return OnBus([&] {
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
    return OnBus([&] {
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
    return OnBus([&] {
        std::int32_t hr = E_FAIL;
        std::vector<wire::AnswerPlace> places;
        proxy_->callMethod("GetAnswerPlaces")
            .onInterface(wire::kAppRemoteInterface)
            .withTimeout(wire::kCallTimeout)
            .storeResultsTo(hr, places);
        if (Failed(hr)) return static_cast<HRESULT>(hr);
        auto* array = ToTaskArray<OutlookAnswerPlace>(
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
    return OnBus([&] {
        std::int32_t hr = E_FAIL;
        std::vector<wire::StringResource> texts;
        proxy_->callMethod("GetStringResources")
            .onInterface(wire::kResourcesInterface)
            .withTimeout(wire::kCallTimeout)
            .storeResultsTo(hr, texts);
        if (Failed(hr)) return static_cast<HRESULT>(hr);
        auto* array = ToTaskArray<OutlookStringResource>(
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
