#pragma once

#include <cstdint>

namespace lumbrix {

// A mail-client window the add-in serves, as the connection holds it: Close takes the add-in
// off the window; the references keep the handler alive while listed.
class IHandlerBase {
public:
    virtual ~IHandlerBase() = default;
    virtual void Close() = 0;
    virtual std::uint32_t AddRef() = 0;
    virtual std::uint32_t Release() = 0;
};

}  // namespace lumbrix
