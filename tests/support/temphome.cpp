#include "support/temphome.h"

namespace testsupport {

TempHome::TempHome() {
    namespace fs = std::filesystem;
    for (const fs::path& dir : {ConfigHome(), DataHome(), StateHome(), CacheHome(), RuntimeDir()}) {
        fs::create_directories(dir);
    }
    fs::permissions(RuntimeDir(), fs::perms::owner_all, fs::perm_options::replace);
    env_.Set("HOME", Home().string());
    env_.Set("XDG_CONFIG_HOME", ConfigHome().string());
    env_.Set("XDG_DATA_HOME", DataHome().string());
    env_.Set("XDG_STATE_HOME", StateHome().string());
    env_.Set("XDG_CACHE_HOME", CacheHome().string());
    env_.Set("XDG_RUNTIME_DIR", RuntimeDir().string());
}

}  // namespace testsupport
