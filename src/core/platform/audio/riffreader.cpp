#include "platform/audio/riffreader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace wave {

namespace {

constexpr std::uint64_t kHeaderSize = 8;

std::uint32_t LittleEndian32(const std::byte* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

// End of the data a chunk declares, bounded by what encloses it.
std::uint64_t BoundedEnd(const RiffReader::Chunk& chunk) {
    return std::min(chunk.dataStart + chunk.size, chunk.limit);
}

}  // namespace

RiffReader::~RiffReader() {
    if (fd_ >= 0) ::close(fd_);
}

int RiffReader::Open(const std::filesystem::path& path) {
    // Non-blocking: opening a FIFO with no writer would otherwise wait for one (for ever).
    fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd_ < 0) return errno;
    struct stat info {};
    if (::fstat(fd_, &info) != 0) return errno;
    if (!S_ISREG(info.st_mode)) return EINVAL;
    fileSize_ = static_cast<std::uint64_t>(info.st_size);
    return 0;
}

std::optional<RiffReader::Chunk> RiffReader::FindRiff() {
    const Chunk file{0, 0, fileSize_, fileSize_};
    auto riff = FindChunk(file, 0, MakeFourCC("RIFF"));
    if (!riff || Available(*riff) < 4) return std::nullopt;
    return riff;
}

std::optional<RiffReader::Chunk> RiffReader::FindChunk(const Chunk& parent, std::uint64_t from,
                                                       FourCC id) {
    const std::uint64_t end = BoundedEnd(parent);
    std::uint64_t offset = from;
    while (auto chunk = HeaderAt(offset, end)) {
        if (chunk->id == id) return chunk;
        auto next = End(*chunk);
        if (!next) return std::nullopt;
        offset = *next;
    }
    return std::nullopt;
}

std::optional<std::uint64_t> RiffReader::End(const Chunk& chunk) {
    if (chunk.dataStart + chunk.size > chunk.limit) return std::nullopt;
    return chunk.dataStart + chunk.size + (chunk.size & 1);
}

std::uint64_t RiffReader::Available(const Chunk& chunk) {
    return BoundedEnd(chunk) - chunk.dataStart;
}

std::size_t RiffReader::Read(const Chunk& chunk, std::span<std::byte> out) {
    const auto count =
        static_cast<std::size_t>(std::min<std::uint64_t>(out.size(), Available(chunk)));
    return ReadAt(chunk.dataStart, out.first(count));
}

std::optional<RiffReader::Chunk> RiffReader::HeaderAt(std::uint64_t offset, std::uint64_t end) {
    if (offset > end || end - offset < kHeaderSize) return std::nullopt;
    std::byte header[kHeaderSize];
    if (ReadAt(offset, header) != kHeaderSize) return std::nullopt;
    return Chunk{LittleEndian32(header), offset + kHeaderSize, LittleEndian32(header + 4), end};
}

std::size_t RiffReader::ReadAt(std::uint64_t offset, std::span<std::byte> out) {
    std::size_t done = 0;
    while (done < out.size()) {
        const ssize_t got =
            ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) break;
        done += static_cast<std::size_t>(got);
    }
    return done;
}

}  // namespace wave
