#include "engine/history/partfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <utility>

namespace mdl {

PartFile::PartFile(const std::filesystem::path& folder) {
    // No folder is no place: never the working directory.
    if (folder.empty()) return;
    std::string name = (folder / (std::string(kPrefix) + "XXXXXX")).string();
    // mkstemp creates the file 0600 and never follows a planted link.
    fd_ = mkostemp(name.data(), O_CLOEXEC);
    if (fd_ >= 0) path_ = name;
}

PartFile::~PartFile() { Discard(); }

bool PartFile::Write(std::string_view bytes) {
    while (fd_ >= 0 && !bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            Discard();
            return false;
        }
        size_ += static_cast<std::uint64_t>(written);
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return fd_ >= 0;
}

std::filesystem::path PartFile::Release() {
    if (fd_ < 0 || ::close(std::exchange(fd_, -1)) != 0) {
        Discard();
        return {};
    }
    return std::exchange(path_, {});
}

bool PartFile::MoveTo(const std::filesystem::path& target) {
    const std::filesystem::path file = Release();
    if (file.empty()) return false;
    std::error_code error;
    std::filesystem::rename(file, target, error);
    if (!error) return true;
    std::filesystem::remove(file, error);
    return false;
}

void PartFile::Discard() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
    if (path_.empty()) return;
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    path_.clear();
}

}  // namespace mdl
