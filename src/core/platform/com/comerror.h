#pragma once

#include <exception>
#include <string>

#include "platform/com/guid.h"
#include "platform/com/hresult.h"

namespace com {

// The exception that failing contract calls raise inside the add-in; entry points turn it back
// into its HRESULT. Carries the identifier of the interface whose call failed, when known.
class _com_error : public std::exception {
public:
    explicit _com_error(HRESULT hr, const GUID& iid = GUID());

    HRESULT Error() const { return hr_; }
    const GUID& Iid() const { return iid_; }
    const char* what() const noexcept override { return text_.c_str(); }

private:
    HRESULT hr_;
    GUID iid_;
    std::string text_;
};

// Throws _com_error for a failure code; success codes (S_FALSE included) pass.
void ThrowIfFailed(HRESULT hr, const GUID& iid = GUID());

}  // namespace com
