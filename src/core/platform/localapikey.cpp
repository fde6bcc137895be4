/*
 * Keeps a random key in a file that only its user can access, and reads it back as hex text. Read
 * first makes sure of the folder, then opens the file, creating it when it is missing, and checks
 * owner, mode and content before returning the key. Every failed check ends in Refuse, which
 * throws, so a caller never receives a doubtful key.
 */
#include "platform/localapikey.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "orliskutils/securerandom.h"

namespace {

[[noreturn]] void Refuse(const std::filesystem::path& path, const std::string& why) {
    throw std::runtime_error("LocalApiKey: " + path.string() + " " + why);
}

void CheckPrivate(const std::filesystem::path& path, const struct stat& info, mode_t type,
                  mode_t mode) {
    if ((info.st_mode & S_IFMT) != type) Refuse(path, "is of the wrong kind");
    if (info.st_uid != geteuid()) Refuse(path, "belongs to another user");
    // The match is exact and includes the set-id and sticky bits: for a 0600 file, 0640 is
    // refused, and so is the stricter 0400.
    if ((info.st_mode & 07777) != mode) Refuse(path, "is not private to its user");
}

void EnsureFolder(const std::filesystem::path& folder) {
    // An existing folder is accepted here because the checks below apply to it just the same.
    if (mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) {
        Refuse(folder, std::string("cannot be created: ") + std::strerror(errno));
    }
    struct stat info {};
    // lstat does not follow a symbolic link, so a link in the folder's place is refused as the
    // wrong kind.
    if (lstat(folder.c_str(), &info) != 0) Refuse(folder, "cannot be read");
    CheckPrivate(folder, info, S_IFDIR, 0700);
}

std::string NewKey() {
    static constexpr char kHex[] = "0123456789abcdef";
    const std::string bytes = orlisk::SecureRandomBytes(LocalApiKey::kKeyBytes);
    std::string key;
    for (const unsigned char byte : bytes) {
        // High half first: byte 0xa7 becomes "a7". The unsigned type keeps the index within 0 to
        // 15.
        key += kHex[byte >> 4];
        key += kHex[byte & 0xf];
    }
    return key;
}

// Writes a new key beside the file and links it into place, so a reader never sees a partial
// key and the first of two racing writers wins.
void CreateKeyFile(const std::filesystem::path& file) {
    const std::filesystem::path temporary = file.string() + "." + std::to_string(getpid()) + ".new";
    const int fd =
        open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) Refuse(temporary, std::string("cannot be created: ") + std::strerror(errno));
    const std::string key = NewKey() + "\n";
    const bool written = write(fd, key.data(), key.size()) == static_cast<ssize_t>(key.size());
    close(fd);
    // link never replaces an existing file. EEXIST means another writer came first, which counts
    // as success because Read then opens that writer's key.
    const bool linked = written && (link(temporary.c_str(), file.c_str()) == 0 || errno == EEXIST);
    unlink(temporary.c_str());
    if (!linked) Refuse(file, std::string("cannot be written: ") + std::strerror(errno));
}

}  // namespace

std::filesystem::path LocalApiKey::DefaultFolder() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // An empty variable counts as unset, since it would otherwise give a path relative to the
    // working directory.
    return runtime && *runtime
               ? std::filesystem::path(runtime) / "dialcraft"
               : std::filesystem::path("/tmp/dialcraft-" + std::to_string(geteuid()));
}

std::string LocalApiKey::Read(const std::filesystem::path& folder) {
    EnsureFolder(folder);
    const std::filesystem::path file = folder / kFileName;
    int fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOENT) {
        CreateKeyFile(file);
        // Opens whichever key is now in place, this process's or a rival's.
        fd = open(file.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    }
    if (fd < 0) Refuse(file, std::string("cannot be opened: ") + std::strerror(errno));
    struct stat info {};
    // Room for 64 digits, a newline and one spare byte. A longer file fills all 66, leaving at
    // least 65 after the newline is dropped, and so fails the length check.
    char buffer[2 * kKeyBytes + 2] = {};
    // Examines the open descriptor, not the path, so the checks concern the very file that is
    // read.
    const bool statted = fstat(fd, &info) == 0;
    const ssize_t size = statted ? read(fd, buffer, sizeof buffer) : -1;
    close(fd);
    if (!statted) Refuse(file, "cannot be read");
    CheckPrivate(file, info, S_IFREG, 0600);
    // A failed read (-1) gives an empty key, which the length check refuses.
    std::string key(buffer, size > 0 ? static_cast<std::size_t>(size) : 0);
    if (!key.empty() && key.back() == '\n') key.pop_back();
    if (key.size() != 2 * kKeyBytes ||
        key.find_first_not_of("0123456789abcdef") != std::string::npos) {
        Refuse(file, "does not hold a key");
    }
    return key;
}
