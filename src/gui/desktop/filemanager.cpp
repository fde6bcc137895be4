#include "gui/desktop/filemanager.h"

#include <chrono>
#include <cstdio>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>
#include <wx/utils.h>

#include "orliskutils/logstatement.h"

namespace gui {

namespace {

orlisk::LogChannel g_fileManagerChannel(L"gui");

constexpr const char* kFileManagerName = "org.freedesktop.FileManager1";
constexpr const char* kFileManagerPath = "/org/freedesktop/FileManager1";
// A file manager that does not answer soon is taken as absent.
constexpr auto kReplyTimeout = std::chrono::seconds(3);

}  // namespace

std::string FileUri(const std::filesystem::path& file) {
    std::string uri = "file://";
    for (unsigned char c : std::filesystem::absolute(file).string()) {
        const bool plain = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') ||
                           (c >= '0' && c <= '9') || c == '-' || c == '.' || c == '_' || c == '~' ||
                           c == '/';
        if (plain) {
            uri += static_cast<char>(c);
        } else {
            char escaped[4];
            std::snprintf(escaped, sizeof escaped, "%%%02X", c);
            uri += escaped;
        }
    }
    return uri;
}

bool ShowFileInFolder(const std::filesystem::path& file) {
    try {
        auto connection = sdbus::createSessionBusConnection();
        auto manager = sdbus::createProxy(*connection, kFileManagerName, kFileManagerPath);
        manager->callMethod("ShowItems")
            .onInterface(kFileManagerName)
            .withTimeout(kReplyTimeout)
            .withArguments(std::vector<std::string>{FileUri(file)}, std::string());
        return true;
    } catch (const sdbus::Error& e) {
        ORLISK_LOG(g_fileManagerChannel, orlisk::sev::info)
            << L"ShowFileInFolder: no file manager on the session bus: " << e.getMessage();
    }
    const std::filesystem::path folder = std::filesystem::absolute(file).parent_path();
    return wxLaunchDefaultApplication(folder.wstring());
}

}  // namespace gui
