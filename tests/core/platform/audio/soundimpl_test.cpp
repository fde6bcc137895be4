#include "platform/audio/soundimpl.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <boost/exception/get_error_info.hpp>
#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "platform/audio/waveexception.h"
#include "support/tempdir.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

void AppendLe(Bytes& out, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
}

// A chunk whose header may claim a size other than what follows it; odd bodies get their pad.
Bytes Chunk(const std::string& id, const Bytes& body, std::optional<std::uint32_t> claimed = {}) {
    Bytes out(id.begin(), id.end());
    AppendLe(out, claimed.value_or(static_cast<std::uint32_t>(body.size())), 4);
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() % 2) out.push_back(0);
    return out;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

Bytes Riff(const Bytes& children, const std::string& form = "WAVE",
           std::optional<std::uint32_t> claimed = {}) {
    return Chunk("RIFF", Concat({Bytes(form.begin(), form.end()), children}),
                 claimed ? claimed : std::optional<std::uint32_t>{});
}

// 16-byte PCM format: 8 kHz, mono, 16 bits.
Bytes PcmFormat() {
    Bytes f;
    AppendLe(f, 1, 2);
    AppendLe(f, 1, 2);
    AppendLe(f, 8000, 4);
    AppendLe(f, 16000, 4);
    AppendLe(f, 2, 2);
    AppendLe(f, 16, 2);
    return f;
}

Bytes Samples(std::size_t n) {
    Bytes s;
    for (std::size_t i = 0; i < n; ++i) s.push_back(static_cast<std::uint8_t>(i * 7));
    return s;
}

Bytes Truncated(Bytes b, std::size_t keep) {
    b.resize(keep);
    return b;
}

struct SoundFileTest : ::testing::Test {
    std::wstring Write(const Bytes& bytes) {
        const auto path = dir.Path() / "sound.wav";
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));
        return path.wstring();
    }
    testsupport::TempDir dir;
};

struct Hostile {
    const char* name;
    Bytes file;
    const char* message;
    std::optional<int> code;
};

std::vector<Hostile> HostileFiles() {
    const Bytes fmt = Chunk("fmt ", PcmFormat());
    const Bytes data = Chunk("data", Samples(100));
    const Bytes good = Riff(Concat({fmt, data}));
    return {
        {"Empty", {}, "Can't mmioDescend into RIFF chunk", 265},
        {"NotRiff", Bytes{'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd', '\n'},
         "Can't mmioDescend into RIFF chunk", 265},
        {"HeaderCut", Truncated(good, 6), "Can't mmioDescend into RIFF chunk", 265},
        {"NoFormType", Chunk("RIFF", Bytes{'W', 'A'}), "Can't mmioDescend into RIFF chunk", 265},
        {"NoFmt", Riff(data), "Can't mmioDescend into fmt chunk", 265},
        {"FmtHeaderCut", Truncated(Riff(fmt), 12 + 6), "Can't mmioDescend into fmt chunk", 265},
        {"FmtBodyCut", Truncated(Riff(Concat({fmt, data})), 12 + 8 + 10),
         "Can't mmioRead wave format", 10},
        {"FmtClaimsPastRiff", Riff(Concat({Chunk("fmt ", PcmFormat(), 1000), data})),
         "Can't mmioAscend into root chunk", 262},
        {"NoData", Riff(fmt), "Can't mmioDescend into data chunk", 265},
        {"DataBeforeFmt", Riff(Concat({data, fmt})), "Can't mmioDescend into data chunk", 265},
        {"EmptyData", Riff(Concat({fmt, Chunk("data", {})})), "Data chunk size is 0", std::nullopt},
        {"DataCut", Truncated(good, good.size() - 40), "Can't mmioRead wave data", 60},
        {"DataClaimsFourGigabytes", Riff(Concat({fmt, Chunk("data", Samples(100), 0xFFFFFFFF)})),
         "Can't mmioRead wave data", 100},
        {"DataPastSmallerRiff", Riff(Concat({fmt, data}), "WAVE", 4 + 24 + 8 + 50),
         "Can't mmioRead wave data", 50},
        {"SkippedChunkClaimsPastEnd",
         Riff(Concat({fmt, Chunk("LIST", Samples(10), 0x7FFFFFF0), data})),
         "Can't mmioDescend into data chunk", 265},
    };
}

TEST_F(SoundFileTest, HostileFilesFailAtTheStepTheyBreak) {
    for (const auto& c : HostileFiles()) {
        SCOPED_TRACE(c.name);
        const auto name = Write(c.file);
        try {
            wave::SoundImpl::Load(name);
            ADD_FAILURE() << "loaded";
        } catch (const wave::WaveException& e) {
            ASSERT_NE(boost::get_error_info<wave::err_msg>(e), nullptr);
            EXPECT_EQ(*boost::get_error_info<wave::err_msg>(e), c.message);
            const int* code = boost::get_error_info<wave::err_code>(e);
            EXPECT_EQ(code ? std::optional<int>(*code) : std::nullopt, c.code);
            ASSERT_NE(boost::get_error_info<wave::err_source_filename>(e), nullptr);
            EXPECT_NE(boost::get_error_info<wave::err_source_filename>(e)->find("sound.wav"),
                      std::string::npos);
            EXPECT_NE(boost::get_error_info<wave::err_file>(e), nullptr);
            EXPECT_NE(boost::get_error_info<wave::err_line>(e), nullptr);
        }
    }
}

TEST_F(SoundFileTest, MissingFileFailsToOpenWithErrno) {
    try {
        wave::SoundImpl::Load((dir.Path() / "absent.wav").wstring());
        FAIL() << "loaded";
    } catch (const wave::WaveException& e) {
        EXPECT_EQ(*boost::get_error_info<wave::err_msg>(e), "Can't mmioOpen");
        EXPECT_EQ(*boost::get_error_info<wave::err_code>(e), ENOENT);
    }
}

// A named pipe nobody writes to is refused at once: opening it must not wait for a writer.
TEST_F(SoundFileTest, FifoIsRefusedWithoutWaitingForAWriter) {
    const auto fifo = dir.Path() / "alert.wav";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    try {
        wave::SoundImpl::Load(fifo.wstring());
        FAIL() << "loaded";
    } catch (const wave::WaveException& e) {
        EXPECT_EQ(*boost::get_error_info<wave::err_code>(e), EINVAL);
    }
}

TEST_F(SoundFileTest, PlainPcmFormatAndDataAreReadWhole) {
    const auto sound = wave::SoundImpl::Load(
        Write(Riff(Concat({Chunk("fmt ", PcmFormat()), Chunk("data", Samples(101))}))));
    EXPECT_EQ(sound->Format().formatTag, 1);
    EXPECT_EQ(sound->Format().channels, 1);
    EXPECT_EQ(sound->Format().samplesPerSec, 8000u);
    EXPECT_EQ(sound->Format().avgBytesPerSec, 16000u);
    EXPECT_EQ(sound->Format().blockAlign, 2);
    EXPECT_EQ(sound->Format().bitsPerSample, 16);
    EXPECT_EQ(sound->Format().extraSize, 0);
    const Bytes expected = Samples(101);
    ASSERT_EQ(sound->Samples().size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i)
        ASSERT_EQ(static_cast<std::uint8_t>(sound->Samples()[i]), expected[i]);
}

TEST_F(SoundFileTest, LongFormatIsReadToItsFirst18BytesOnly) {
    Bytes extensible = PcmFormat();
    AppendLe(extensible, 22, 2);
    for (int i = 0; i < 22; ++i) extensible.push_back(0xEE);
    const auto sound = wave::SoundImpl::Load(
        Write(Riff(Concat({Chunk("fmt ", extensible), Chunk("data", Samples(4))}))));
    EXPECT_EQ(sound->Format().extraSize, 22);
    EXPECT_EQ(sound->Format().bitsPerSample, 16);
    EXPECT_EQ(sound->Samples().size(), 4u);
}

TEST_F(SoundFileTest, OtherChunksAndFormTypesAreSteppedOver) {
    // An odd-sized chunk between "fmt " and "data" is followed by its pad byte.
    const auto sound = wave::SoundImpl::Load(
        Write(Riff(Concat({Chunk("JUNK", Samples(3)), Chunk("fmt ", PcmFormat()),
                           Chunk("LIST", Samples(5)), Chunk("data", Samples(8))}),
                   "AVI ")));
    EXPECT_EQ(sound->Samples().size(), 8u);
    EXPECT_EQ(static_cast<std::uint8_t>(sound->Samples()[1]), 7);
}

TEST_F(SoundFileTest, RiffAfterAnotherTopLevelChunkIsFound) {
    const auto sound = wave::SoundImpl::Load(
        Write(Concat({Chunk("junk", Samples(6)),
                      Riff(Concat({Chunk("fmt ", PcmFormat()), Chunk("data", Samples(2))}))})));
    EXPECT_EQ(sound->Samples().size(), 2u);
}

}  // namespace
