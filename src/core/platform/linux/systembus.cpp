/*
 * Judges by the environment and a look at the file system, without connecting, whether trying the
 * system bus is worthwhile.
 */
#include "platform/linux/systembus.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace orlisk {

bool SystemBusMayAnswer() {
    constexpr std::string_view kPathPrefix = "unix:path=";
    const char* address = std::getenv("DBUS_SYSTEM_BUS_ADDRESS");
    std::filesystem::path socket = "/run/dbus/system_bus_socket";
    if (address != nullptr && *address != '\0') {
        const std::string_view text(address);
        // Another kind of address, or several: only connecting tells.
        if (text.substr(0, kPathPrefix.size()) != kPathPrefix ||
            text.find_first_of(",;") != std::string_view::npos) {
            return true;
        }
        // "unix:path=/tmp/bus" leaves "/tmp/bus" to look for.
        socket = std::string(text.substr(kPathPrefix.size()));
    }
    std::error_code error;
    // The error_code overload does not throw; a path that cannot be examined counts as missing.
    return std::filesystem::exists(socket, error);
}

}  // namespace orlisk
