#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string_view>

namespace mdl {

// A file being written in a cache folder under a temporary name, readable by the user alone
// (0600), until it is renamed into its place: readers never see half a file, and a write that
// fails or is abandoned leaves nothing behind (the destructor removes the file). Any thread, one
// at a time.
class PartFile {
public:
    // Names of files under way start with this; the sweep knows them by it.
    static constexpr std::string_view kPrefix = ".part-";

    // Creates the file in `folder`; IsOpen tells whether that worked (never for an empty path).
    explicit PartFile(const std::filesystem::path& folder);
    ~PartFile();
    PartFile(const PartFile&) = delete;
    PartFile& operator=(const PartFile&) = delete;

    bool IsOpen() const { return fd_ >= 0; }
    // False when the file is not open or the disk refused the bytes; the file is then broken and
    // every later call fails.
    bool Write(std::string_view bytes);
    std::uint64_t Size() const { return size_; }
    // Closes the file and renames it to `target`, replacing what is there; false when anything
    // failed, and the file is gone then.
    bool MoveTo(const std::filesystem::path& target);
    // Closes the file and hands it over: its path, which this object no longer removes; empty
    // when anything failed, and the file is gone then.
    std::filesystem::path Release();
    // Closes and removes the file.
    void Discard();

private:
    std::filesystem::path path_;
    int fd_ = -1;
    std::uint64_t size_ = 0;
};

}  // namespace mdl
