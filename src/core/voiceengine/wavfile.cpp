#include "voiceengine/wavfile.h"

#include <array>
#include <cstring>

#include "platform/audio/riffreader.h"
#include "platform/audio/waveformatex.h"
#include "voiceengine/g711.h"

namespace voe {
namespace {

constexpr std::uint16_t kExtensible = 0xFFFE;

std::uint16_t Le16(const std::byte* p) {
    return static_cast<std::uint16_t>(std::to_integer<unsigned>(p[0]) |
                                      std::to_integer<unsigned>(p[1]) << 8);
}

std::uint32_t Le32(const std::byte* p) {
    return Le16(p) | static_cast<std::uint32_t>(Le16(p + 2)) << 16;
}

bool ParseFormat(std::span<const std::byte> bytes, wave::WaveFormatEx& format, std::string& error) {
    if (bytes.size() < 16) {
        error = "fmt chunk too short";
        return false;
    }
    format.formatTag = Le16(&bytes[0]);
    format.channels = Le16(&bytes[2]);
    format.samplesPerSec = Le32(&bytes[4]);
    format.blockAlign = Le16(&bytes[12]);
    format.bitsPerSample = Le16(&bytes[14]);
    if (format.formatTag == kExtensible && bytes.size() >= 26) {
        format.formatTag = Le16(&bytes[24]);  // the sub-format GUID starts with the tag
    }
    const bool pcm = format.formatTag == wave::WaveFormatEx::kPcm &&
                     (format.bitsPerSample == 8 || format.bitsPerSample == 16);
    const bool companded = (format.formatTag == wave::WaveFormatEx::kALaw ||
                            format.formatTag == wave::WaveFormatEx::kMuLaw) &&
                           format.bitsPerSample == 8;
    if (!pcm && !companded) {
        error = "unsupported sample format " + std::to_string(format.formatTag) + "/" +
                std::to_string(format.bitsPerSample);
        return false;
    }
    if (format.channels == 0 || format.channels > 8 || format.samplesPerSec < 1000 ||
        format.samplesPerSec > 192000) {
        error = "unsupported channel count or rate";
        return false;
    }
    return true;
}

std::int16_t SampleAt(const wave::WaveFormatEx& format, const std::byte* p) {
    switch (format.formatTag) {
        case wave::WaveFormatEx::kALaw:
            return g711::AlawToLinear(std::to_integer<std::uint8_t>(*p));
        case wave::WaveFormatEx::kMuLaw:
            return g711::UlawToLinear(std::to_integer<std::uint8_t>(*p));
        default: break;
    }
    if (format.bitsPerSample == 8) {
        return static_cast<std::int16_t>((std::to_integer<int>(*p) - 128) << 8);
    }
    return static_cast<std::int16_t>(Le16(p));
}

void PutLe32(unsigned char* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<unsigned char>(v >> (8 * i));
    }
}

void PutLe16(unsigned char* p, std::uint16_t v) {
    p[0] = static_cast<unsigned char>(v);
    p[1] = static_cast<unsigned char>(v >> 8);
}

}  // namespace

std::optional<PcmAudio> ReadWavFile(const std::filesystem::path& path, std::string& error,
                                    int maxSeconds) {
    wave::RiffReader reader;
    if (int err = reader.Open(path); err != 0) {
        error = "cannot open: " + std::string(std::strerror(err));
        return std::nullopt;
    }
    auto riff = reader.FindRiff();
    if (!riff) {
        error = "no RIFF chunk";
        return std::nullopt;
    }
    const auto childrenStart = wave::RiffReader::ChildrenStart(*riff);
    auto fmt = reader.FindChunk(*riff, childrenStart, wave::RiffReader::MakeFourCC("fmt "));
    auto data = reader.FindChunk(*riff, childrenStart, wave::RiffReader::MakeFourCC("data"));
    if (!fmt || !data) {
        error = "no fmt or data chunk";
        return std::nullopt;
    }
    std::array<std::byte, 40> fmtBytes{};
    const auto fmtSize = reader.Read(*fmt, fmtBytes);
    wave::WaveFormatEx format;
    if (!ParseFormat(std::span<const std::byte>(fmtBytes.data(), fmtSize), format, error)) {
        return std::nullopt;
    }
    const std::size_t bytesPerSample = format.bitsPerSample / 8;
    const std::size_t frameBytes = bytesPerSample * format.channels;
    const std::uint64_t maxBytes =
        static_cast<std::uint64_t>(maxSeconds) * format.samplesPerSec * frameBytes;
    std::uint64_t available =
        std::min<std::uint64_t>(std::min(data->size, wave::RiffReader::Available(*data)), maxBytes);
    std::vector<std::byte> raw(static_cast<std::size_t>(available - available % frameBytes));
    raw.resize(reader.Read(*data, raw));

    PcmAudio audio;
    audio.sampleRateHz = static_cast<int>(format.samplesPerSec);
    const std::size_t frames = raw.size() / frameBytes;
    audio.samples.resize(frames);
    for (std::size_t i = 0; i < frames; ++i) {
        int sum = 0;
        for (std::size_t c = 0; c < format.channels; ++c) {
            sum += SampleAt(format, &raw[i * frameBytes + c * bytesPerSample]);
        }
        audio.samples[i] = static_cast<std::int16_t>(sum / static_cast<int>(format.channels));
    }
    return audio;
}

WavWriter::~WavWriter() { Close(); }

bool WavWriter::Open(const std::filesystem::path& path, int sampleRateHz) {
    Close();
    file_ = std::fopen(path.c_str(), "wb");
    if (file_ == nullptr) {
        return false;
    }
    sampleRateHz_ = sampleRateHz;
    dataBytes_ = 0;
    std::array<unsigned char, 44> header{};
    std::fwrite(header.data(), 1, header.size(), file_);  // settled by Close
    return true;
}

void WavWriter::Write(const std::int16_t* samples, std::size_t count) {
    if (file_ == nullptr || dataBytes_ > 0x7FFF0000u) {
        return;
    }
    std::fwrite(samples, sizeof(std::int16_t), count, file_);  // little-endian host
    dataBytes_ += static_cast<std::uint32_t>(count * sizeof(std::int16_t));
}

void WavWriter::Sync() {
    if (file_ == nullptr) {
        return;
    }
    WriteHeader();
    std::fseek(file_, 0, SEEK_END);
    std::fflush(file_);
}

void WavWriter::Close() {
    if (file_ == nullptr) {
        return;
    }
    WriteHeader();
    std::fclose(file_);
    file_ = nullptr;
}

void WavWriter::WriteHeader() {
    std::array<unsigned char, 44> h{};
    std::memcpy(&h[0], "RIFF", 4);
    PutLe32(&h[4], 36 + dataBytes_);
    std::memcpy(&h[8], "WAVEfmt ", 8);
    PutLe32(&h[16], 16);
    PutLe16(&h[20], wave::WaveFormatEx::kPcm);
    PutLe16(&h[22], 1);
    PutLe32(&h[24], static_cast<std::uint32_t>(sampleRateHz_));
    PutLe32(&h[28], static_cast<std::uint32_t>(sampleRateHz_ * 2));
    PutLe16(&h[32], 2);
    PutLe16(&h[34], 16);
    std::memcpy(&h[36], "data", 4);
    PutLe32(&h[40], dataBytes_);
    std::fseek(file_, 0, SEEK_SET);
    std::fwrite(h.data(), 1, h.size(), file_);
}

}  // namespace voe
