#pragma once

#include <string>

namespace mdl {

// A C library the program opens at run time, the first time a feature needs it, instead of the
// dynamic loader mapping it (with everything it depends on) before main. Opened once, it stays
// for the life of the process: the libraries opened this way keep process-wide state (global
// initialisation, threads, atexit handlers) that unloading would leave dangling. Any thread.
class SharedLibrary {
public:
    // Opens `file` (a soname, looked for where the dynamic loader looks). Throws
    // std::runtime_error "<file> cannot be loaded: <the loader's reason>" when it cannot.
    explicit SharedLibrary(std::string file);

    SharedLibrary(const SharedLibrary&) = delete;
    SharedLibrary& operator=(const SharedLibrary&) = delete;

    // Sets `function` to the library's function `name`. Throws std::runtime_error
    // "<file> has no function <name>" when the library does not export it (an older version).
    template <typename Function>
    void Resolve(Function& function, const char* name) const {
        function = reinterpret_cast<Function>(Address(name));
    }

    const std::string& File() const { return file_; }

private:
    void* Address(const char* name) const;

    std::string file_;
    void* handle_ = nullptr;
};

}  // namespace mdl
