#include "platform/sharedlibrary.h"

#include <dlfcn.h>

#include <stdexcept>

namespace mdl {

SharedLibrary::SharedLibrary(std::string file) : file_(std::move(file)) {
    // Local, so that its symbols stay out of the program's and other libraries' way; lazy, so
    // that only the functions called are ever bound.
    handle_ = dlopen(file_.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (handle_ == nullptr) {
        const char* reason = dlerror();
        throw std::runtime_error(
            file_ + " cannot be loaded: " + (reason != nullptr ? reason : "unknown reason"));
    }
}

void* SharedLibrary::Address(const char* name) const {
    dlerror();
    void* address = dlsym(handle_, name);
    if (address == nullptr || dlerror() != nullptr) {
        throw std::runtime_error(file_ + " has no function " + name);
    }
    return address;
}

}  // namespace mdl
