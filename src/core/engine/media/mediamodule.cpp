#include "engine/media/mediamodule.h"

#include <dlfcn.h>

#include <system_error>

#include "engine/media/gipsexception.h"
#include "engine/media/imediamodule.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"

// Resolved when the module's code is linked into the program itself; null otherwise.
#pragma weak dialcraft_media_module

namespace mdl {
namespace {

orlisk::LogChannel g_channel(L"voiceengine");

IMediaModule* LoadOnce() {
    if (dialcraft_media_module != nullptr) return dialcraft_media_module();
    std::string error;
    IMediaModule* module = MediaModule::Load(MediaModule::Candidates(), error);
    if (module == nullptr) {
        ORLISK_LOG(g_channel, orlisk::sev::error) << "Voice engine unavailable: " << error;
    }
    return module;
}

}  // namespace

IMediaModule* MediaModule::Get() {
    static IMediaModule* const module = LoadOnce();
    return module;
}

IMediaModule& MediaModule::Require() {
    IMediaModule* module = Get();
    if (module == nullptr) throw GipsException("Voice engine unavailable", 0);
    return *module;
}

IMediaModule* MediaModule::Load(const std::vector<std::filesystem::path>& candidates,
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
        // the middle of a call; local, so that its symbols stay out of everyone else's way.
        void* handle = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* reason = dlerror();
            error += reason != nullptr ? reason : path.string() + ": cannot be loaded";
            continue;
        }
        using Entry = IMediaModule* (*)();
        auto entry = reinterpret_cast<Entry>(dlsym(handle, kEntryPoint));
        IMediaModule* module = entry != nullptr ? entry() : nullptr;
        if (module != nullptr) return module;
        error += path.string() + ": no " + kEntryPoint;
        dlclose(handle);
    }
    if (candidates.empty()) error = "no place to look";
    return nullptr;
}

std::vector<std::filesystem::path> MediaModule::Candidates() {
    std::vector<std::filesystem::path> candidates;
    std::error_code ec;
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec) {
        const std::filesystem::path folder = executable.parent_path();
        candidates.push_back(folder / kFileName);
        candidates.push_back(folder.parent_path() / "lib" / "dialcraft" / kFileName);
    }
    candidates.push_back(std::filesystem::path(DIALCRAFT_MEDIA_MODULE_DIR) / kFileName);
    return candidates;
}

}  // namespace mdl
