#pragma once

#include <map>

#include "platform/com/iobjecttable.h"

namespace com {

// An object table inside one process, for code whose peers live in the same process. Used on
// one thread.
class InProcessObjectTable final : public IObjectTable {
public:
    HRESULT Register(const std::wstring& itemName, IUnknown* object,
                     std::uint32_t* cookie) override;
    HRESULT Revoke(std::uint32_t cookie) override;
    HRESULT Enumerate(std::vector<std::wstring>* names) override;
    HRESULT GetObject(const std::wstring& itemName, ComPtr<IUnknown>* object) override;

private:
    struct Entry {
        std::wstring name;
        ComPtr<IUnknown> object;
    };
    std::map<std::uint32_t, Entry> entries_;
    std::uint32_t nextCookie_ = 1;
};

}  // namespace com
