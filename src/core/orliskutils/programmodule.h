#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace orlisk {

// Finds and opens a module of this program: a shared object built with it that holds a part
// with heavy libraries of its own (the media stack, the embedded browser), so that a process
// maps them only once it needs that part. A module is looked for only in fixed places, never on
// a path that comes from outside. Opened, it stays for the life of the process: its objects and
// the toolkit's registrations it made would dangle. Any thread; callers load each module once.
class ProgramModule {
public:
    // Where a module file is looked for, in order: beside the executable, in the install's
    // library folder (<prefix>/lib/dialcraft beside <prefix>/bin), then in `buildFolder`, the
    // build tree's folder it was built in.
    static std::vector<std::filesystem::path> Candidates(const std::string& fileName,
                                                         const std::filesystem::path& buildFolder);

    // Opens the first of `candidates` that loads and whose function `entryPoint`, handed to
    // `enter`, answers the module's object; null with every candidate's reason in `error`
    // otherwise. A candidate whose entry point answers null was built for another version.
    static void* Open(const std::vector<std::filesystem::path>& candidates, const char* entryPoint,
                      const std::function<void*(void* entry)>& enter, std::string& error);

    // Open() for an entry point `Interface* entryPoint(Arguments...)`, called with `arguments`.
    template <typename Interface, typename... Arguments>
    static Interface* Load(const std::vector<std::filesystem::path>& candidates,
                           const char* entryPoint, std::string& error, Arguments... arguments) {
        const auto enter = [&](void* entry) {
            using Entry = Interface* (*)(Arguments...);
            return static_cast<void*>(reinterpret_cast<Entry>(entry)(arguments...));
        };
        return static_cast<Interface*>(Open(candidates, entryPoint, enter, error));
    }

    // Load() from Candidates(`fileName`, `buildFolder`) of a module whose users go on without
    // it: null with every candidate's reason logged at error severity as "<what> unavailable".
    template <typename Interface, typename... Arguments>
    static Interface* LoadOrLog(const char* what, const std::string& fileName,
                                const std::filesystem::path& buildFolder, const char* entryPoint,
                                Arguments... arguments) {
        std::string error;
        Interface* module =
            Load<Interface>(Candidates(fileName, buildFolder), entryPoint, error, arguments...);
        if (module == nullptr) LogUnavailable(what, error);
        return module;
    }

private:
    static void LogUnavailable(const char* what, const std::string& error);
};

}  // namespace orlisk
