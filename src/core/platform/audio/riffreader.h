#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>

namespace wave {

// Walks the chunks of a RIFF file (a four-character identifier, a 32-bit little-endian size, the
// data, and a pad byte after odd-sized data). Every position comes from the file's own headers,
// so every step is checked against the end of the file and of the enclosing chunk: a truncated
// or lying header makes a step fail, it never makes a read go past either end. Owned by the one
// who loads a sound, on any thread; not shared.
class RiffReader {
public:
    using FourCC = std::uint32_t;

    // One chunk found by a search. `limit` is the end of what encloses it (the file for a
    // top-level chunk); its data is readable only up to that point, whatever `size` says.
    struct Chunk {
        FourCC id = 0;
        std::uint64_t dataStart = 0;
        std::uint64_t size = 0;
        std::uint64_t limit = 0;
    };

    RiffReader() = default;
    ~RiffReader();
    RiffReader(const RiffReader&) = delete;
    RiffReader& operator=(const RiffReader&) = delete;

    // Opens the file for reading; returns 0, or the errno of the failing call.
    int Open(const std::filesystem::path& path);

    // The first top-level "RIFF" chunk of any form type, searched from the start of the file.
    // Its children start after the four-byte form type (ChildrenStart).
    std::optional<Chunk> FindRiff();

    // The first chunk `id` inside `parent` at or after the file position `from`. The search
    // stops at a header that does not fit into the parent or at a chunk that would have to be
    // skipped past the parent's end.
    std::optional<Chunk> FindChunk(const Chunk& parent, std::uint64_t from, FourCC id);

    // Where the children of a RIFF or LIST chunk begin: after its form type.
    static std::uint64_t ChildrenStart(const Chunk& list) { return list.dataStart + 4; }

    // Where the chunk after `chunk` begins (past its pad byte), or nothing when its declared
    // data runs past its enclosing chunk.
    static std::optional<std::uint64_t> End(const Chunk& chunk);

    // Bytes of the chunk's data that lie within its enclosing chunk.
    static std::uint64_t Available(const Chunk& chunk);

    // Reads the first bytes of the chunk's data into `out`, never more than Available; returns
    // how many were read.
    std::size_t Read(const Chunk& chunk, std::span<std::byte> out);

    static constexpr FourCC MakeFourCC(const char (&text)[5]) {
        return static_cast<FourCC>(static_cast<unsigned char>(text[0])) |
               static_cast<FourCC>(static_cast<unsigned char>(text[1])) << 8 |
               static_cast<FourCC>(static_cast<unsigned char>(text[2])) << 16 |
               static_cast<FourCC>(static_cast<unsigned char>(text[3])) << 24;
    }

private:
    // The chunk header at `offset`, if all eight bytes of it lie before `end`.
    std::optional<Chunk> HeaderAt(std::uint64_t offset, std::uint64_t end);
    std::size_t ReadAt(std::uint64_t offset, std::span<std::byte> out);

    int fd_ = -1;
    std::uint64_t fileSize_ = 0;
};

}  // namespace wave
