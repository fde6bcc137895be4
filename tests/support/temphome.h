#pragma once

#include <filesystem>

#include "support/scopedenv.h"
#include "support/tempdir.h"

namespace testsupport {

// A private HOME with its XDG folders (config, data, state, cache, runtime), so code under test
// writes nothing into the real home. The environment points at them while the object lives.
class TempHome {
public:
    TempHome();

    const std::filesystem::path& Home() const { return dir_.Path(); }
    std::filesystem::path ConfigHome() const { return Home() / ".config"; }
    std::filesystem::path DataHome() const { return Home() / ".local/share"; }
    std::filesystem::path StateHome() const { return Home() / ".local/state"; }
    std::filesystem::path CacheHome() const { return Home() / ".cache"; }
    std::filesystem::path RuntimeDir() const { return Home() / "run"; }

private:
    TempDir dir_;
    ScopedEnv env_;
};

}  // namespace testsupport
