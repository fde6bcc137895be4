#include "platform/audio/soundimpl.h"

#include <algorithm>
#include <boost/exception/info.hpp>
#include <limits>
#include <optional>

#include "orliskutils/textconversion.h"
#include "platform/audio/riffreader.h"
#include "platform/audio/waveexception.h"

namespace wave {

namespace {

// Result codes of the chunk steps, numbered as the multimedia file functions number theirs, so
// that logs read the same on every platform.
constexpr int kCannotSeek = 262;
constexpr int kChunkNotFound = 265;

[[noreturn]] void ThrowLoadFailure(const std::wstring& fileName, const char* message,
                                   std::optional<int> code, const char* file = __builtin_FILE(),
                                   int line = __builtin_LINE()) {
    WaveException failure;
    failure << err_file(file) << err_line(line) << err_msg(message)
            << err_source_filename(orlisk::WideToNarrow(fileName));
    if (code) failure << err_code(*code);
    throw failure;
}

int ClampToInt(std::uint64_t value) {
    return static_cast<int>(std::min<std::uint64_t>(value, std::numeric_limits<int>::max()));
}

std::uint16_t Le16(const std::byte* p) {
    return static_cast<std::uint16_t>(static_cast<unsigned>(p[0]) | static_cast<unsigned>(p[1])
                                                                        << 8);
}

std::uint32_t Le32(const std::byte* p) {
    return static_cast<std::uint32_t>(Le16(p)) | static_cast<std::uint32_t>(Le16(p + 2)) << 16;
}

// A "fmt " chunk shorter than 18 bytes leaves the fields it does not reach at zero.
WaveFormatEx DecodeFormat(const std::byte (&raw)[WaveFormatEx::kStoredSize]) {
    WaveFormatEx format;
    format.formatTag = Le16(raw);
    format.channels = Le16(raw + 2);
    format.samplesPerSec = Le32(raw + 4);
    format.avgBytesPerSec = Le32(raw + 8);
    format.blockAlign = Le16(raw + 12);
    format.bitsPerSample = Le16(raw + 14);
    format.extraSize = Le16(raw + 16);
    return format;
}

}  // namespace

std::shared_ptr<SoundImpl> SoundImpl::Load(const std::wstring& fileName) {
    RiffReader reader;
    if (const int error = reader.Open(orlisk::ToNarrowString(fileName)))
        ThrowLoadFailure(fileName, "Can't mmioOpen", error);
    const auto riff = reader.FindRiff();
    if (!riff) ThrowLoadFailure(fileName, "Can't mmioDescend into RIFF chunk", kChunkNotFound);

    const auto fmt =
        reader.FindChunk(*riff, RiffReader::ChildrenStart(*riff), RiffReader::MakeFourCC("fmt "));
    if (!fmt) ThrowLoadFailure(fileName, "Can't mmioDescend into fmt chunk", kChunkNotFound);
    std::byte raw[WaveFormatEx::kStoredSize] = {};
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(fmt->size, sizeof raw));
    const std::size_t got = reader.Read(*fmt, std::span(raw, wanted));
    if (got != wanted) ThrowLoadFailure(fileName, "Can't mmioRead wave format", ClampToInt(got));
    const auto afterFmt = RiffReader::End(*fmt);
    if (!afterFmt) ThrowLoadFailure(fileName, "Can't mmioAscend into root chunk", kCannotSeek);

    // Searching on from the end of "fmt " means a "data" chunk placed before it is not found.
    const auto data = reader.FindChunk(*riff, *afterFmt, RiffReader::MakeFourCC("data"));
    if (!data) ThrowLoadFailure(fileName, "Can't mmioDescend into data chunk", kChunkNotFound);
    if (data->size == 0) ThrowLoadFailure(fileName, "Data chunk size is 0", std::nullopt);
    // Checked before allocating: a header that claims more than the file holds costs nothing.
    const std::uint64_t available = RiffReader::Available(*data);
    if (available < data->size || data->size > kMaxDataSize)
        ThrowLoadFailure(fileName, "Can't mmioRead wave data",
                         ClampToInt(std::min(available, kMaxDataSize)));

    std::shared_ptr<SoundImpl> sound(new SoundImpl);
    sound->format_ = DecodeFormat(raw);
    sound->samples_.resize(static_cast<std::size_t>(data->size));
    const std::size_t read = reader.Read(*data, sound->samples_);
    if (read != sound->samples_.size())
        ThrowLoadFailure(fileName, "Can't mmioRead wave data", ClampToInt(read));
    return sound;
}

}  // namespace wave
