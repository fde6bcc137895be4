#pragma once

#include <utility>

#include "platform/com/iunknown.h"

namespace com {

// Owns one reference to a contract object; copying adds a reference, destruction releases it.
template <typename T>
class ComPtr {
public:
    ComPtr() = default;
    ComPtr(std::nullptr_t) {}
    // Takes over a reference the caller already holds.
    static ComPtr Attach(T* raw) {
        ComPtr result;
        result.ptr_ = raw;
        return result;
    }
    // Adds a reference of its own.
    explicit ComPtr(T* raw) : ptr_(raw) {
        if (ptr_) ptr_->AddRef();
    }
    ComPtr(const ComPtr& other) : ComPtr(other.ptr_) {}
    ComPtr(ComPtr&& other) noexcept : ptr_(std::exchange(other.ptr_, nullptr)) {}
    ComPtr& operator=(ComPtr other) noexcept {
        std::swap(ptr_, other.ptr_);
        return *this;
    }
    ~ComPtr() { Reset(); }

    void Reset() {
        if (T* old = std::exchange(ptr_, nullptr)) old->Release();
    }
    T* Get() const { return ptr_; }
    T* operator->() const { return ptr_; }
    explicit operator bool() const { return ptr_ != nullptr; }

    // The object's `Other` interface, or an empty pointer with the failure code.
    template <typename Other>
    HRESULT As(ComPtr<Other>* out) const {
        if (!out) return E_POINTER;
        out->Reset();
        if (!ptr_) return E_POINTER;
        void* raw = nullptr;
        const HRESULT hr = ptr_->QueryInterface(IidOf<Other>(), &raw);
        if (Succeeded(hr)) *out = ComPtr<Other>::Attach(static_cast<Other*>(raw));
        return hr;
    }

private:
    T* ptr_ = nullptr;
};

}  // namespace com
