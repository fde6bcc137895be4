/*
 * Fills a uniquely named temporary in the target's own folder, then renames it over the target;
 * being neighbours keeps both on one file system, which rename needs.
 */
#include "platform/com/privatefile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

namespace com {

bool ReplacePrivateFile(const std::filesystem::path& file, std::string_view content) {
    std::string temporary = file.string() + ".XXXXXX";
    const int fd = mkstemp(temporary.data());
    if (fd < 0) return false;
    const bool written =
        fchmod(fd, 0600) == 0 &&
        write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size()) &&
        fsync(fd) == 0;
    // Kept because close and unlink may change errno before the caller reads it.
    const int writeErrno = errno;
    close(fd);
    if (written && rename(temporary.c_str(), file.c_str()) == 0) return true;
    const int failure = written ? errno : writeErrno;
    unlink(temporary.c_str());
    errno = failure;
    return false;
}

}  // namespace com
