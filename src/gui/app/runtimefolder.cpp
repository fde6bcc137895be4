/*
 * Picks the folder's path, creates the folder if needed and then checks what is really there. The
 * check runs for a new folder as well as an existing one, so a returned path has passed it.
 */
#include "app/runtimefolder.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <string>

namespace {

std::filesystem::path Candidate() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (runtime && std::filesystem::path(runtime).is_absolute())
        return std::filesystem::path(runtime) / "dialcraft";
    return "/tmp/dialcraft-" + std::to_string(getuid());
}

}  // namespace

std::filesystem::path RuntimeFolder() {
    const std::filesystem::path folder = Candidate();
    // EEXIST is no failure here, because the checks below decide whether the existing entry will
    // do.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST)
        throw std::runtime_error("cannot create " + folder.string());
    // Group or other permission bits refuse the folder: mode 0755 leaves 0055 under the mask,
    // while 0700 leaves 0.
    struct stat status {};
    // lstat: a symbolic link planted in /tmp must not lead elsewhere.
    if (lstat(folder.c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
        status.st_uid != getuid() || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        throw std::runtime_error(folder.string() + " is not a private folder of this user");
    return folder;
}
