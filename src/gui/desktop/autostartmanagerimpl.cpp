#include "gui/desktop/autostartmanagerimpl.h"

#include <fstream>
#include <stdexcept>
#include <system_error>

#include "engine/settings/xdgfolders.h"
#include "gui/desktop/autostartexception.h"
#include "gui/desktop/desktopentry.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"

namespace {

orlisk::LogChannel g_autoStartChannel(L"general");

constexpr const char* kEntryName = "dialcraft.desktop";

void WriteEntry(const std::filesystem::path& file, const std::string& exec) {
    std::error_code error;
    std::filesystem::create_directories(file.parent_path(), error);
    if (error)
        throw AutoStartException("cannot create " + file.parent_path().string() + ": " +
                                 error.message());
    const std::filesystem::path temporary = file.string() + ".new";
    {
        std::ofstream out(temporary, std::ios::trunc);
        out << "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Dialcraft\n"
               "Exec="
            << exec
            << "\n"
               "Icon=dialcraft\n"
               "Terminal=false\n"
               "X-GNOME-Autostart-enabled=true\n";
        out.close();
        if (!out) throw AutoStartException("cannot write " + temporary.string());
    }
    std::filesystem::rename(temporary, file, error);
    if (error) {
        std::filesystem::remove(temporary, error);
        throw AutoStartException("cannot replace " + file.string());
    }
}

// An entry the desktop was told not to start: hidden (XDG autostart rules) or switched off in
// GNOME's session settings.
bool DesktopEntryHidden(const std::filesystem::path& file) {
    return gui::DesktopEntry::ReadKey(file, "Hidden") == "true" ||
           gui::DesktopEntry::ReadKey(file, "X-GNOME-Autostart-enabled") == "false";
}

}  // namespace

AutoStartManagerImpl::AutoStartManagerImpl(std::filesystem::path executable)
    : executable_(std::move(executable)) {}

std::filesystem::path AutoStartManagerImpl::EntryFile() const {
    return mdl::XdgConfigHome() / "autostart" / kEntryName;
}

bool AutoStartManagerImpl::IsAutoStarting() {
    const std::filesystem::path file = EntryFile();
    std::error_code error;
    if (!std::filesystem::exists(file, error)) {
        if (error)
            throw AutoStartException("cannot read " + file.string() + ": " + error.message());
        return false;
    }
    if (DesktopEntryHidden(file)) return false;
    const std::optional<std::string> exec = gui::DesktopEntry::ReadKey(file, "Exec");
    return exec && exec->find("--background") != std::string::npos;
}

void AutoStartManagerImpl::SetAutoStart(bool on) {
    const std::filesystem::path file = EntryFile();
    ORLISK_LOG(g_autoStartChannel, orlisk::sev::info)
        << L"SetAutoStart: " << (on ? L"on" : L"off") << L", "
        << orlisk::Utf8ToWideString(file.string());
    if (!on) {
        std::error_code error;
        std::filesystem::remove(file, error);
        if (error)
            throw AutoStartException("cannot remove " + file.string() + ": " + error.message());
        return;
    }
    try {
        WriteEntry(file, gui::DesktopEntry::ExecLine(executable_, "--background"));
    } catch (const std::invalid_argument& e) {
        throw AutoStartException(e.what());
    }
}
