#pragma once

#include <map>
#include <memory>
#include <set>

#include <sdbus-c++/IConnection.h>

#include "platform/com/iobjecttable.h"
#include "platform/com/itemnamemap.h"

namespace com {

// The object table on the session bus: publishing an object takes its item name's well-known
// bus name and serves the object at its path; finding one asks the bus whether that name has
// an owner. Calls to published objects are served by whoever runs the connection's loop (the
// owner's choice: its own thread, or its GLib loop). Used on one thread.
class BusObjectTable final : public IObjectTable {
public:
    explicit BusObjectTable(std::shared_ptr<sdbus::IConnection> connection);
    ~BusObjectTable() override;

    HRESULT Register(const std::wstring& itemName, IUnknown* object,
                     std::uint32_t* cookie) override;
    HRESULT Revoke(std::uint32_t cookie) override;
    HRESULT Enumerate(std::vector<std::wstring>* names) override;
    HRESULT GetObject(const std::wstring& itemName, ComPtr<IUnknown>* object) override;

    sdbus::IConnection& Connection() { return *connection_; }

private:
    struct Published {
        BusAddress address;
        std::shared_ptr<void> adaptor;
    };
    bool HasOwner(const std::string& busName);
    std::set<std::string> InterfacesAt(const BusAddress& address);

    std::shared_ptr<sdbus::IConnection> connection_;
    std::map<std::uint32_t, Published> published_;
    std::uint32_t nextCookie_ = 1;
};

}  // namespace com
