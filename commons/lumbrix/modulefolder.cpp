#include "lumbrix/modulefolder.h"

#include <dlfcn.h>

#include <system_error>

#include "lumbrix/lumbrixexception.h"

namespace lumbrix {

std::filesystem::path GetModuleFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&GetModuleFolder), &info) == 0 || !info.dli_fname) {
        errno = ENOENT;
        LUMBRIX_THROW("Can't GetModulePath");
    }
    std::error_code error;
    const auto file = std::filesystem::canonical(info.dli_fname, error);
    if (error) {
        errno = error.value();
        LUMBRIX_THROW("Can't GetModulePath");
    }
    return file.parent_path();
}

}  // namespace lumbrix
