#include "platform/com/busobjecttable.h"

#include <regex>

#include <sdbus-c++/IProxy.h>

#include "platform/com/appremoteadaptor.h"
#include "platform/com/appremoteproxy.h"
#include "platform/com/buswire.h"
#include "platform/com/outlooklookupadaptor.h"
#include "platform/com/outlooklookupproxy.h"

namespace com {

namespace {

const std::wstring kItemNames[] = {kAppRemoteItemName, kOutlookLookupItemName};

bool IsAppRemote(const std::wstring& itemName) { return itemName == kAppRemoteItemName; }

}  // namespace

BusObjectTable::BusObjectTable(std::shared_ptr<sdbus::IConnection> connection)
    : connection_(std::move(connection)) {}

BusObjectTable::~BusObjectTable() {
    while (!published_.empty()) Revoke(published_.begin()->first);
}

HRESULT BusObjectTable::Register(const std::wstring& itemName, IUnknown* object,
                                 std::uint32_t* cookie) {
    if (!object || !cookie) return E_POINTER;
    const auto address = BusAddressOf(itemName);
    if (!address) return E_INVALIDARG;
    try {
        const ComPtr<IUnknown> served(object);
        std::shared_ptr<void> adaptor;
        if (IsAppRemote(itemName))
            adaptor = std::make_shared<AppRemoteAdaptor>(*connection_, address->objectPath, served);
        else
            adaptor =
                std::make_shared<OutlookLookupAdaptor>(*connection_, address->objectPath, served);
        connection_->requestName(address->busName);
        *cookie = nextCookie_++;
        published_.emplace(*cookie, Published{*address, std::move(adaptor)});
        return S_OK;
    } catch (const sdbus::Error& error) {
        return wire::FromBusError(error);
    }
}

HRESULT BusObjectTable::Revoke(std::uint32_t cookie) {
    const auto found = published_.find(cookie);
    if (found == published_.end()) return E_INVALIDARG;
    HRESULT hr = S_OK;
    try {
        connection_->releaseName(found->second.address.busName);
    } catch (const sdbus::Error& error) {
        hr = wire::FromBusError(error);
    }
    published_.erase(found);
    return hr;
}

HRESULT BusObjectTable::Enumerate(std::vector<std::wstring>* names) {
    if (!names) return E_POINTER;
    names->clear();
    try {
        for (const std::wstring& itemName : kItemNames) {
            if (HasOwner(BusAddressOf(itemName)->busName)) names->push_back(itemName);
        }
        return S_OK;
    } catch (const sdbus::Error& error) {
        return wire::FromBusError(error);
    }
}

HRESULT BusObjectTable::GetObject(const std::wstring& itemName, ComPtr<IUnknown>* object) {
    if (!object) return E_POINTER;
    object->Reset();
    const auto address = BusAddressOf(itemName);
    if (!address) return MK_E_UNAVAILABLE;
    try {
        if (!HasOwner(address->busName)) return MK_E_UNAVAILABLE;
        if (IsAppRemote(itemName)) {
            auto* proxy = new AppRemoteProxy(connection_, *address, InterfacesAt(*address));
            *object = ComPtr<IUnknown>(static_cast<IAppRemote*>(proxy));
        } else {
            *object = ComPtr<IUnknown>(new OutlookLookupProxy(connection_, *address));
        }
        return S_OK;
    } catch (const sdbus::Error& error) {
        // The owner left between the two questions, or does not answer: not running.
        return MK_E_UNAVAILABLE;
    }
}

bool BusObjectTable::HasOwner(const std::string& busName) {
    auto bus = sdbus::createProxy(*connection_, "org.freedesktop.DBus", "/org/freedesktop/DBus");
    bool owned = false;
    bus->callMethod("NameHasOwner")
        .onInterface("org.freedesktop.DBus")
        .withTimeout(wire::kCallTimeout)
        .withArguments(busName)
        .storeResultsTo(owned);
    return owned;
}

std::set<std::string> BusObjectTable::InterfacesAt(const BusAddress& address) {
    auto object = sdbus::createProxy(*connection_, address.busName, address.objectPath);
    std::string xml;
    object->callMethod("Introspect")
        .onInterface("org.freedesktop.DBus.Introspectable")
        .withTimeout(wire::kCallTimeout)
        .storeResultsTo(xml);
    std::set<std::string> interfaces;
    static const std::regex kInterface(R"re(<interface name="([^"]+)")re");
    for (std::sregex_iterator it(xml.begin(), xml.end(), kInterface), end; it != end; ++it)
        interfaces.insert((*it)[1]);
    return interfaces;
}

}  // namespace com
