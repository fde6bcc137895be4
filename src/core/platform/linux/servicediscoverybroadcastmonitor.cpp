/*
 * Announces a running instance by a numbered lock file, a JSON file beside it and signals on the
 * session bus. The constructor goes through these in order, because the file name and the signals
 * both need the number that the lock gives. Holding the lock makes this process the only writer of
 * that number's JSON file. The destructor undoes the steps in reverse, and the number is free
 * again once the descriptor is closed.
 */
#include "platform/linux/servicediscoverybroadcastmonitor.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "platform/busmodule.h"
#include "platform/ibusmodule.h"

namespace mdl {

namespace {

orlisk::LogChannel g_serviceDiscoveryBroadcastMonitorChannel(L"engine");

std::string LockName(int instance) { return "instance-" + std::to_string(instance) + ".lock"; }
std::string AnnouncementName(int instance) {
    return "instance-" + std::to_string(instance) + ".json";
}

// The folder exists, is ours and is private; creates it when missing.
bool EnsurePrivateFolder(const std::filesystem::path& folder) {
    std::error_code error;
    // The result is not looked at: the checks below decide, whether the folder was just made, was
    // there before or could not be created.
    std::filesystem::create_directories(folder, error);
    struct stat info {};
    // lstat does not follow a symbolic link, so a link in the folder's place is refused even if it
    // leads to a proper folder.
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
        return false;
    }
    // Any right for group or others has to go: 0755 & 077 is 055, so chmod runs, while 0700 & 077
    // is 0 and nothing changes.
    return (info.st_mode & 077) == 0 || chmod(folder.c_str(), 0700) == 0;
}

// An exclusive lock on the instance's lock file: the descriptor, -1 when another process holds
// it, -2 when the file cannot be used at all.
int TryLock(const std::filesystem::path& file) {
    // A flock lock belongs to the open file, which a child process would share. O_CLOEXEC keeps a
    // program started from here from holding the number after this one has ended.
    const int fd = open(file.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return -2;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) return fd;
    // Saved at once, as close may change errno.
    const int error = errno;
    close(fd);
    return error == EWOULDBLOCK ? -1 : -2;
}

}  // namespace

std::filesystem::path ServiceDiscoveryBroadcastMonitor::DefaultFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::filesystem::path base =
        runtime && *runtime ? std::filesystem::path(runtime) / "dialcraft"
                            : std::filesystem::path("/tmp/dialcraft-" + std::to_string(geteuid()));
    return base / "discovery";
}

ServiceDiscoveryBroadcastMonitor::ServiceDiscoveryBroadcastMonitor(std::uint16_t port,
                                                                   std::filesystem::path folder)
    : port_(port), folder_(std::move(folder)) {
    // The parent comes first, because whoever owns it could replace the folder inside it.
    if (EnsurePrivateFolder(folder_.parent_path()) && EnsurePrivateFolder(folder_)) {
        TakeInstanceNumber();
    } else {
        ORLISK_LOG(g_serviceDiscoveryBroadcastMonitorChannel, orlisk::sev::error)
            << L"ServiceDiscoveryBroadcastMonitor, unusable folder " << folder_.string();
    }
    // Without a lock, instance_ stays 0 and no file is written, but the bus is still tried.
    if (lockFd_ >= 0) WriteAnnouncement();
    ConnectBus();
}

ServiceDiscoveryBroadcastMonitor::~ServiceDiscoveryBroadcastMonitor() {
    signals_.reset();
    if (lockFd_ < 0) return;
    // Removed while the lock is still held. After close another process may take the number and
    // write its own file under this name, which a late removal would delete.
    std::filesystem::remove(folder_ / AnnouncementName(instance_));
    close(lockFd_);
}

void ServiceDiscoveryBroadcastMonitor::TakeInstanceNumber() {
    // Takes the lowest number whose lock is free: with 1 and 2 held, it gets 3. Lock files stay
    // behind on exit, so the lock counts and not the file's existence.
    for (int i = 1; i < INT_MAX; ++i) {
        const int fd = TryLock(folder_ / LockName(i));
        if (fd == -2) {
            ORLISK_LOG(g_serviceDiscoveryBroadcastMonitorChannel, orlisk::sev::error)
                << L"ServiceDiscoveryBroadcastMonitor, cannot use "
                << (folder_ / LockName(i)).string() << L": " << std::strerror(errno);
            // Ends the search, unlike a lock that is merely taken: a file that cannot be used is
            // no sign that the next number is free.
            return;
        }
        if (fd == -1) {
            ORLISK_LOG(g_serviceDiscoveryBroadcastMonitorChannel, orlisk::sev::debug)
                << L"Could not use ID: " << i << L", already taken. Try next one...";
            continue;
        }
        lockFd_ = fd;
        instance_ = i;
        ORLISK_LOG(g_serviceDiscoveryBroadcastMonitorChannel, orlisk::sev::debug)
            << L"ServiceDiscoveryBroadcastMonitor unique id: varno_discovery_id_" << i;
        return;
    }
}

// Written to a temporary file and renamed, so a reader never sees half an announcement.
void ServiceDiscoveryBroadcastMonitor::WriteAnnouncement() const {
    const std::filesystem::path file = folder_ / AnnouncementName(instance_);
    // In the same folder, and so on the same file system, as rename needs to replace the file in
    // one step.
    const std::filesystem::path temporary = file.string() + ".new";
    const int fd =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const std::string json = "{\"instance\":" + std::to_string(instance_) +
                             ",\"port\":" + std::to_string(port_) +
                             ",\"pid\":" + std::to_string(getpid()) + "}\n";
    // A short write counts as a failure, so a cut-off file is never renamed into place.
    const bool written = write(fd, json.data(), json.size()) == static_cast<ssize_t>(json.size());
    close(fd);
    if (!written || rename(temporary.c_str(), file.c_str()) != 0) {
        unlink(temporary.c_str());
        ORLISK_LOG(g_serviceDiscoveryBroadcastMonitorChannel, orlisk::sev::error)
            << L"ServiceDiscoveryBroadcastMonitor, cannot write " << file.string();
    }
}

void ServiceDiscoveryBroadcastMonitor::ConnectBus() {
    const orlisk::IBusModule* bus = orlisk::BusModule();
    if (bus == nullptr) {
        ORLISK_LOG(g_serviceDiscoveryBroadcastMonitorChannel, orlisk::sev::warning)
            << L"ServiceDiscoveryBroadcastMonitor, no bus module, announcing by file only";
        return;
    }
    ORLISK_LOG(g_serviceDiscoveryBroadcastMonitorChannel, orlisk::sev::debug)
        << L"Broadcasting that we have started";
    try {
        // The handlers capture nothing, so they do not depend on this object's lifetime. If the
        // call throws, signals_ stays null and the files announce alone.
        signals_ = bus->AnnounceOnSessionBus(
            port_, instance_,
            {[] {
                 ORLISK_LOG(g_serviceDiscoveryBroadcastMonitorChannel, orlisk::sev::debug)
                     << L"A proxy has started";
             },
             [](const std::string& text) {
                 ORLISK_LOG(g_serviceDiscoveryBroadcastMonitorChannel, orlisk::sev::warning)
                     << L"ServiceDiscoveryBroadcastMonitor, " << text;
             }});
    } catch (const std::runtime_error& e) {
        ORLISK_LOG(g_serviceDiscoveryBroadcastMonitorChannel, orlisk::sev::warning)
            << L"ServiceDiscoveryBroadcastMonitor, no session bus, announcing by file only: "
            << e.what();
    }
}

}  // namespace mdl
