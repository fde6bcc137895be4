#include "support/programhome.h"

#include <sys/stat.h>

#include <fstream>

namespace testsupport {

ProgramHome::ProgramHome() {
    for (const char* folder : {"config", "data", "state", "cache", "run"}) {
        std::filesystem::create_directories(Path() / folder);
        // create_directories leaves the mode to the umask, so the owner-only mode is set
        // explicitly afterwards.
        chmod((Path() / folder).c_str(), 0700);
    }
    const auto browser = Path() / "browser";
    // BrowsedFile's path is fixed now, while $1 stays for the shell to fill in at each call.
    std::ofstream(browser) << "#!/bin/sh\necho \"$1\" >> " << BrowsedFile().string() << "\n";
    chmod(browser.c_str(), 0700);
}

std::map<std::string, std::string> ProgramHome::Environment(const std::string& busAddress) const {
    const auto& h = Path();
    return {{"HOME", h.string()},
            {"XDG_CONFIG_HOME", (h / "config").string()},
            {"XDG_DATA_HOME", (h / "data").string()},
            {"XDG_STATE_HOME", (h / "state").string()},
            {"XDG_CACHE_HOME", (h / "cache").string()},
            {"XDG_RUNTIME_DIR", (h / "run").string()},
            {"XDG_DATA_DIRS", (h / "system").string()},
            {"XDG_CONFIG_DIRS", (h / "system").string()},
            // WebKit's network process reads its proxy settings and aborts without schemas.
            {"GSETTINGS_SCHEMA_DIR", "/usr/share/glib-2.0/schemas"},
            {"XDG_CURRENT_DESKTOP", ""},
            {"DESKTOP_SESSION", ""},
            {"DBUS_SESSION_BUS_ADDRESS", busAddress},
            {"BROWSER", (h / "browser").string()}};
}

}  // namespace testsupport
