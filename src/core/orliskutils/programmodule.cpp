#include "orliskutils/programmodule.h"

#include <dlfcn.h>

#include <system_error>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"

namespace orlisk {

std::vector<std::filesystem::path> ProgramModule::Candidates(
    const std::string& fileName, const std::filesystem::path& buildFolder) {
    std::vector<std::filesystem::path> candidates;
    std::error_code ec;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path folder = executable.parent_path();
        candidates.push_back(folder / fileName);
        candidates.push_back(folder.parent_path() / "lib" / "dialcraft" / fileName);
    }
    candidates.push_back(buildFolder / fileName);
    return candidates;
}

void* ProgramModule::Open(const std::vector<std::filesystem::path>& candidates,
                          const char* entryPoint, const std::function<void*(void* entry)>& enter,
                          std::string& error) {
    error.clear();
    for (const auto& path : candidates) {
        if (!error.empty()) error += "; ";
        std::error_code ec;
        if (!std::filesystem::is_regular_file(path, ec)) {
            error += path.string() + ": not found";
            continue;
        }
        // Every symbol now, so that a module that does not fit this program fails here, not in
        // the middle of its work; local, so that its symbols stay out of everyone else's way.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* reason = dlerror();
            error += reason != nullptr ? reason : path.string() + ": cannot be loaded";
            continue;
        }
        void* entry = dlsym(handle, entryPoint);
        void* module = entry != nullptr ? enter(entry) : nullptr;
        if (module != nullptr) return module;
        error += path.string() + (entry != nullptr ? ": built for another version of the program"
                                                   : std::string(": no ") + entryPoint);
        dlclose(handle);
    }
    if (candidates.empty()) error = "no place to look";
    return nullptr;
}

void ProgramModule::LogUnavailable(const char* what, const std::string& error) {
    static LogChannel channel(L"platform");
    ORLISK_LOG(channel, sev::error) << what << " unavailable: " << error;
}

}  // namespace orlisk
