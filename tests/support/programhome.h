#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "support/tempdir.h"

namespace testsupport {

// The program's private profile for a test that runs it as a user does: its XDG folders (0700)
// in a home of its own, a browser that only notes the address it was asked to open, and the
// environment that starts the program against both and the test's session bus.
class ProgramHome {
public:
    ProgramHome();

    const std::filesystem::path& Path() const { return dir_.Path(); }
    // The environment of a start, on the session bus at `busAddress`. No desktop session, so the
    // xdg tools keep to the freedesktop.org files, and no system data folder, so only this
    // build's entry exists.
    std::map<std::string, std::string> Environment(const std::string& busAddress) const;
    // Where the browser adds each address it was asked to open, one a line.
    std::filesystem::path BrowsedFile() const { return Path() / "browsed.txt"; }

private:
    TempDir dir_;
};

}  // namespace testsupport
