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

bool WavReader::Open(const std::filesystem::path& path, std::string& error) {
    frames_ = 0;
    Rewind();
    if (int err = reader_.Open(path); err != 0) {
        error = "cannot open: " + std::string(std::strerror(err));
        return false;
    }
    auto riff = reader_.FindRiff();
    if (!riff) {
        error = "no RIFF chunk";
        return false;
    }
    const auto childrenStart = wave::RiffReader::ChildrenStart(*riff);
    auto fmt = reader_.FindChunk(*riff, childrenStart, wave::RiffReader::MakeFourCC("fmt "));
    auto data = reader_.FindChunk(*riff, childrenStart, wave::RiffReader::MakeFourCC("data"));
    if (!fmt || !data) {
        error = "no fmt or data chunk";
        return false;
    }
    std::array<std::byte, 40> fmtBytes{};
    const auto fmtSize = reader_.Read(*fmt, fmtBytes);
    if (!ParseFormat(std::span<const std::byte>(fmtBytes.data(), fmtSize), format_, error)) {
        return false;
    }
    data_ = *data;
    frameBytes_ = format_.bitsPerSample / 8 * format_.channels;
    frames_ = static_cast<std::size_t>(std::min(data_.size, wave::RiffReader::Available(data_)) /
                                       frameBytes_);
    return true;
}

void WavReader::Rewind() {
    position_ = 0;
    blockFrames_ = 0;
    blockNext_ = 0;
}

bool WavReader::FillBlock() {
    if (position_ >= frames_) {
        return false;
    }
    wave::RiffReader::Chunk rest = data_;
    rest.dataStart += position_ * frameBytes_;
    rest.size -= position_ * frameBytes_;
    const std::size_t want = std::min(block_.size() / frameBytes_, frames_ - position_);
    const std::size_t got =
        reader_.Read(rest, std::span<std::byte>(block_.data(), want * frameBytes_)) / frameBytes_;
    if (got == 0) {
        frames_ = position_;  // the file ended before its header said
        return false;
    }
    blockFrames_ = got;
    blockNext_ = 0;
    position_ += got;
    return true;
}

std::size_t WavReader::Read(std::int16_t* out, std::size_t count) {
    const std::size_t bytesPerSample = format_.bitsPerSample / 8;
    std::size_t done = 0;
    while (done < count) {
        if (blockNext_ == blockFrames_ && !FillBlock()) {
            break;
        }
        const std::size_t n = std::min(count - done, blockFrames_ - blockNext_);
        for (std::size_t i = 0; i < n; ++i) {
            const std::byte* frame = &block_[(blockNext_ + i) * frameBytes_];
            int sum = 0;
            for (std::size_t c = 0; c < format_.channels; ++c) {
                sum += SampleAt(format_, frame + c * bytesPerSample);
            }
            out[done + i] = static_cast<std::int16_t>(sum / static_cast<int>(format_.channels));
        }
        blockNext_ += n;
        done += n;
    }
    return done;
}

std::optional<PcmAudio> ReadWavFile(const std::filesystem::path& path, std::string& error,
                                    int maxSeconds) {
    WavReader reader;
    if (!reader.Open(path, error)) {
        return std::nullopt;
    }
    PcmAudio audio;
    audio.sampleRateHz = reader.SampleRateHz();
    audio.samples.resize(std::min<std::size_t>(
        reader.Frames(),
        static_cast<std::size_t>(maxSeconds) * static_cast<std::size_t>(audio.sampleRateHz)));
    audio.samples.resize(reader.Read(audio.samples.data(), audio.samples.size()));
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
