#include "platform/linux/keyfilestore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <stdexcept>

namespace mdl {

namespace {

constexpr std::size_t kFileKeySize = 32;

[[noreturn]] void Fail(const std::string& what, const std::filesystem::path& file) {
    throw std::runtime_error("key file " + file.string() + ": " + what +
                             (errno ? std::string(": ") + std::strerror(errno) : std::string()));
}

// Closes the descriptor when the scope ends.
struct Fd {
    int fd;
    ~Fd() {
        if (fd >= 0) close(fd);
    }
};

void CreatePrivateFolder(const std::filesystem::path& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error)
        throw std::runtime_error("cannot create " + folder.string() + ": " + error.message());
    struct stat info {};
    if (lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != geteuid()) {
        Fail("folder is not ours", folder);
    }
    if ((info.st_mode & 077) != 0 && chmod(folder.c_str(), 0700) != 0)
        Fail("cannot restrict folder", folder);
}

void WriteAll(int fd, const std::string& bytes, const std::filesystem::path& file) {
    if (write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size()) ||
        fsync(fd) != 0) {
        Fail("cannot write", file);
    }
}

}  // namespace

std::optional<std::string> KeyFileStore::Load() const {
    errno = 0;
    Fd file{open(file_.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC)};
    if (file.fd < 0) {
        if (errno == ENOENT) return std::nullopt;
        Fail("cannot open", file_);
    }
    struct stat info {};
    if (fstat(file.fd, &info) != 0) Fail("cannot inspect", file_);
    errno = 0;
    if (!S_ISREG(info.st_mode) || info.st_uid != geteuid())
        Fail("not a regular file of ours", file_);
    if ((info.st_mode & 077) != 0) Fail("readable by others, refusing to trust it", file_);
    std::string key(kFileKeySize + 1, '\0');
    const ssize_t read = ::read(file.fd, key.data(), key.size());
    if (read != static_cast<ssize_t>(kFileKeySize)) Fail("does not hold a key", file_);
    key.resize(kFileKeySize);
    return key;
}

std::string KeyFileStore::StoreOnce(const std::string& key) const {
    CreatePrivateFolder(file_.parent_path());
    std::string temporary = file_.string() + ".XXXXXX";
    {
        errno = 0;
        Fd file{mkostemp(temporary.data(), O_CLOEXEC)};  // mode 0600
        if (file.fd < 0) Fail("cannot create", temporary);
        WriteAll(file.fd, key, temporary);
    }
    // link() never replaces: when another process won the race, its key is the one to use.
    const bool linked = link(temporary.c_str(), file_.c_str()) == 0;
    const int linkError = errno;
    unlink(temporary.c_str());
    if (!linked) {
        errno = linkError;
        if (linkError != EEXIST) Fail("cannot store", file_);
        errno = 0;
        auto existing = Load();
        if (!existing) Fail("vanished while storing", file_);
        return *existing;
    }
    return key;
}

void KeyFileStore::NoteKeyInKeyring() const {
    if (IsKeyInKeyring()) return;
    CreatePrivateFolder(file_.parent_path());
    const std::filesystem::path note = file_.string() + ".in-keyring";
    errno = 0;
    Fd file{open(note.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600)};
    if (file.fd < 0) Fail("cannot create", note);
    WriteAll(file.fd, "The data protection key is kept in the Secret Service (default keyring).\n",
             note);
}

bool KeyFileStore::IsKeyInKeyring() const {
    std::error_code error;
    return std::filesystem::exists(file_.string() + ".in-keyring", error);
}

void KeyFileStore::Remove() const {
    if (unlink(file_.c_str()) != 0 && errno != ENOENT) Fail("cannot remove", file_);
}

}  // namespace mdl
