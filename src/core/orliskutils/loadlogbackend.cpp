#include "orliskutils/loadlogbackend.h"

#include "orliskutils/ilogbackend.h"
#include "orliskutils/programmodule.h"

// Resolved when the backend's code is linked into the program itself; null otherwise.
#pragma weak dialcraft_log_backend

namespace orlisk {

namespace {

struct Loaded {
    ILogBackend* backend = nullptr;
    std::string error;
};

Loaded LoadOnce() {
    Loaded loaded;
    if (dialcraft_log_backend != nullptr) {
        loaded.backend = dialcraft_log_backend(ILogBackend::kVersion);
        if (loaded.backend == nullptr)
            loaded.error = "the linked log backend is of another version";
        return loaded;
    }
    loaded.backend = ProgramModule::Load<ILogBackend>(
        ProgramModule::Candidates("libdialcraft-log.so", DIALCRAFT_LOG_MODULE_DIR),
        "dialcraft_log_backend", loaded.error, ILogBackend::kVersion);
    return loaded;
}

}  // namespace

ILogBackend* LoadLogBackend(std::string& error) {
    static const Loaded loaded = LoadOnce();
    error = loaded.error;
    return loaded.backend;
}

}  // namespace orlisk
