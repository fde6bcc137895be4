#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/com/comptr.h"

namespace com {

// Where each side of the contract publishes its object under an item name and finds the
// other's. An item name that is not in the table means its program is not running.
class IObjectTable {
public:
    virtual ~IObjectTable() = default;

    // Publishes `object` (the table keeps a reference) and writes a non-zero cookie for Revoke.
    virtual HRESULT Register(const std::wstring& itemName, IUnknown* object,
                             std::uint32_t* cookie) = 0;
    virtual HRESULT Revoke(std::uint32_t cookie) = 0;
    // The item names of every object published now.
    virtual HRESULT Enumerate(std::vector<std::wstring>* names) = 0;
    // MK_E_UNAVAILABLE when no object is published under exactly (case included) that name.
    virtual HRESULT GetObject(const std::wstring& itemName, ComPtr<IUnknown>* object) = 0;
};

}  // namespace com
