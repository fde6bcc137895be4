#include "platform/platformutils.h"

#include <dlfcn.h>
#include <glib.h>
#include <link.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <vector>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"

namespace {

orlisk::LogChannel g_platformUtilsChannel(L"engine");

// Starts a desktop helper with an argument vector, never through a shell. GLib reaps the helper
// itself (double fork), so nothing waits here for the program it starts.
bool SpawnHelper(std::vector<std::string> arguments) {
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    GError* error = nullptr;
    const auto flags = static_cast<GSpawnFlags>(G_SPAWN_SEARCH_PATH | G_SPAWN_STDOUT_TO_DEV_NULL |
                                                G_SPAWN_STDERR_TO_DEV_NULL);
    const bool started =
        g_spawn_async(nullptr, argv.data(), nullptr, flags, nullptr, nullptr, nullptr, &error);
    if (error) {
        ORLISK_LOG(g_platformUtilsChannel, orlisk::sev::warning)
            << L"Could not start " << orlisk::Utf8ToWideString(arguments.front()) << L": "
            << error->message;
        g_error_free(error);
    }
    return started;
}

// The desktop's opener on one argument.
bool SpawnOpener(const std::wstring& target) {
    const std::string argument = orlisk::ToNarrowString(target);
    if (argument.empty() || argument[0] == '-') return false;
    return SpawnHelper({"xdg-open", argument});
}

std::string ModuleFile(void* module) {
    if (!module) {
        std::vector<char> buffer(4096);
        const ssize_t length = readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length <= 0 || static_cast<std::size_t>(length) >= buffer.size()) return {};
        return std::string(buffer.data(), static_cast<std::size_t>(length));
    }
    link_map* map = nullptr;
    if (dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) return {};
    return map->l_name;
}

// One value of an os-release file: unquoted, or in single or double quotes with backslash
// escapes (os-release(5) follows shell quoting).
std::string UnquoteOsReleaseValue(const std::string& raw) {
    if (raw.empty() || (raw[0] != '"' && raw[0] != '\'')) return raw;
    const char quote = raw[0];
    std::string value;
    for (std::size_t i = 1; i < raw.size() && raw[i] != quote; ++i) {
        if (raw[i] == '\\' && quote == '"' && i + 1 < raw.size()) ++i;
        value += raw[i];
    }
    return value;
}

std::string OsReleaseValue(const char* file, const std::string& key) {
    std::ifstream in(file);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind(key + "=", 0) == 0)
            return UnquoteOsReleaseValue(line.substr(key.size() + 1));
    }
    return {};
}

}  // namespace

bool ShellOpenFile(const std::wstring& target) { return SpawnOpener(target); }

bool ShellOpen(std::wstring target) { return SpawnOpener(target); }

bool OpenMailto(std::wstring address) {
    if (address.find(L"mailto:") == std::wstring::npos) address = L"mailto:" + address;
    return SpawnOpener(address);
}

bool OpenMailDraft(const std::wstring& to, const std::wstring& body,
                   const std::filesystem::path& attachment) {
    const std::string address = orlisk::ToNarrowString(to);
    if (!address.empty() && address[0] == '-') return false;
    std::vector<std::string> arguments = {"xdg-email", "--body", orlisk::ToNarrowString(body),
                                          "--attach", attachment};
    // Without an address the user fills one in.
    if (!address.empty()) arguments.push_back(address);
    return SpawnHelper(std::move(arguments));
}

bool GetModulePath(std::wstring& folder, void* module) {
    const std::string file = ModuleFile(module);
    const std::size_t slash = file.rfind('/');
    if (slash == std::string::npos) {
        ORLISK_LOG(g_platformUtilsChannel, orlisk::sev::error)
            << L"Could not get module file name, error " << errno;
        return false;
    }
    folder = orlisk::Utf8ToWideString(file.substr(0, slash));
    ORLISK_LOG(g_platformUtilsChannel, orlisk::sev::trace) << L"Module Path is: " << folder;
    return true;
}

std::wstring GetWindowsVersionName() {
    for (const char* file : {"/etc/os-release", "/usr/lib/os-release"}) {
        for (const char* key : {"PRETTY_NAME", "NAME"}) {
            const std::string value = OsReleaseValue(file, key);
            if (!value.empty()) return orlisk::Utf8ToWideString(value);
        }
    }
    return L"Linux";
}
