#pragma once

#include <exception>
#include <new>
#include <string>
#include <type_traits>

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

// Runs the work of an entry point, whose caller across the contract takes HRESULTs only: the
// work's own result (S_OK when it returns nothing), a _com_error's code, E_OUTOFMEMORY, or E_FAIL
// for any other exception.
template <typename Work>
HRESULT HResultOf(Work&& work) noexcept {
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Work>>) {
            work();
            return S_OK;
        } else {
            return work();
        }
    } catch (const _com_error& error) {
        return error.Error();
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (const std::exception&) {
        return E_FAIL;
    }
}

}  // namespace com
