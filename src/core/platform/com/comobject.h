#pragma once

#include <cstdint>

#include "platform/com/iunknown.h"

namespace com {

// The reference count and interface map of an object that implements `Interfaces`: it answers
// each of them and IUnknown (through the first), and deletes itself with the last reference.
// Create it with `new` and hand it to ComPtr::Attach, or keep the first reference in a ComPtr.
template <typename First, typename... Rest>
class ComObject : public First, public Rest... {
public:
    ComObject() = default;
    ComObject(const ComObject&) = delete;
    ComObject& operator=(const ComObject&) = delete;
    virtual ~ComObject() = default;

    HRESULT QueryInterface(const GUID& iid, void** object) override {
        if (!object) return E_POINTER;
        *object = nullptr;
        if (iid == IUnknown::kIid) {
            *object = static_cast<First*>(this);
        } else {
            (void)(Match<First>(iid, object) || ... || Match<Rest>(iid, object));
        }
        if (!*object) return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    std::uint32_t AddRef() override { return ++references_; }
    std::uint32_t Release() override {
        const std::uint32_t left = --references_;
        if (left == 0) delete this;
        return left;
    }

private:
    template <typename Interface>
    bool Match(const GUID& iid, void** object) {
        if (iid != IidOf<Interface>()) return false;
        *object = static_cast<Interface*>(this);
        return true;
    }

    std::uint32_t references_ = 0;
};

}  // namespace com
