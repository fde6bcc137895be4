#include "lumbrix/usersettings.h"

#include <sys/stat.h>

#include <cstdlib>

#include "lumbrix/lumbrixexception.h"
#include "orliskutils/textconversion.h"

namespace lumbrix {

namespace {

std::filesystem::path LocalDataFolder() {
    const char* data = std::getenv("XDG_DATA_HOME");
    if (data && *data == '/') return data;
    const char* home = std::getenv("HOME");
    if (!home || *home != '/') {
        errno = ENOENT;
        LUMBRIX_THROW("Can't CreateDirectory");
    }
    return std::filesystem::path(home) / ".local" / "share";
}

bool PlainElement(const std::string& name) {
    return name != "." && name != ".." && name.find('/') == std::string::npos &&
           name.find('\0') == std::string::npos;
}

}  // namespace

UserSettings::UserSettings(const std::wstring& subFolder) : Settings(FileIn(subFolder)) {}

std::filesystem::path UserSettings::FileIn(const std::wstring& subFolder) {
    std::filesystem::path folder = LocalDataFolder();
    if (!subFolder.empty()) {
        const std::string name = orlisk::ToNarrowString(subFolder);
        if (!PlainElement(name)) {
            errno = EINVAL;
            LUMBRIX_THROW("Can't CreateDirectory");
        }
        folder /= name;
    }
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) LUMBRIX_THROW("Can't CreateDirectory");
    return folder / "addinconfig.dat";
}

}  // namespace lumbrix
