#include "lumbrix/bitmappicture.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "lumbrix/loadbuttonpicture.h"
#include "platform/com/comerror.h"
#include "support/tempdir.h"

namespace {

using Pixels = std::vector<std::uint32_t>;

// The fields of a BMP file that the cases vary; the rest follows from them.
struct Layout {
    std::uint32_t infoSize = 40;
    std::int32_t width = 2;
    std::int32_t height = 2;
    std::uint16_t depth = 24;
    std::uint32_t compression = 0;
    std::vector<std::uint32_t> masks;  // after a 40-byte header, or inside a longer one
    std::string magic = "BM";
    std::int64_t pixelOffsetShift = 0;
    std::size_t cutPixelBytes = 0;
};

void Put32(std::string& out, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) out[at + i] = static_cast<char>(value >> (8 * i));
}

void Put16(std::string& out, std::size_t at, std::uint16_t value) {
    out[at] = static_cast<char>(value);
    out[at + 1] = static_cast<char>(value >> 8);
}

// `stored` holds the pixel values as stored, row after row in file order, each `depth` / 8
// bytes; rows are padded to four bytes here.
std::string MakeBmp(const Layout& layout, const std::vector<std::uint32_t>& stored) {
    const std::size_t extra = layout.infoSize == 40 ? layout.masks.size() * 4 : 0;
    std::string out(14 + std::max<std::uint32_t>(layout.infoSize, 40) + extra, '\0');
    out[0] = layout.magic[0];
    out[1] = layout.magic[1];
    Put32(out, 14, layout.infoSize);
    Put32(out, 18, static_cast<std::uint32_t>(layout.width));
    Put32(out, 22, static_cast<std::uint32_t>(layout.height));
    Put16(out, 26, 1);
    Put16(out, 28, layout.depth);
    Put32(out, 30, layout.compression);
    for (std::size_t i = 0; i < layout.masks.size(); ++i) Put32(out, 54 + 4 * i, layout.masks[i]);
    Put32(out, 10, static_cast<std::uint32_t>(out.size() + layout.pixelOffsetShift));
    const std::size_t bytes = layout.depth / 8;
    const std::size_t width = layout.width > 0 ? static_cast<std::size_t>(layout.width) : 0;
    const std::size_t stride = (width * bytes + 3) / 4 * 4;
    for (std::size_t at = 0; width > 0 && at < stored.size(); at += width) {
        std::string row(stride, '\0');
        for (std::size_t column = 0; column < width && at + column < stored.size(); ++column) {
            for (std::size_t i = 0; i < bytes; ++i) {
                row[column * bytes + i] = static_cast<char>(stored[at + column] >> (8 * i));
            }
        }
        out += row;
    }
    out.resize(out.size() - layout.cutPixelBytes);
    return out;
}

template <typename Change>
Layout Make(Change change) {
    Layout layout;
    change(layout);
    return layout;
}

class BitmapPictureTest : public testing::Test {
protected:
    std::filesystem::path Write(const std::string& bytes) {
        const auto file = dir_.Path() / ("picture" + std::to_string(++count_) + ".bmp");
        std::ofstream(file, std::ios::binary) << bytes;
        return file;
    }
    static Pixels PixelsOf(com::IPicture& picture, int& width, int& height) {
        EXPECT_EQ(picture.GetSize(&width, &height), com::S_OK);
        const std::uint32_t* pixels = nullptr;
        EXPECT_EQ(picture.GetPixels(&pixels), com::S_OK);
        return Pixels(pixels, pixels + width * height);
    }

    testsupport::TempDir dir_;
    int count_ = 0;
};

struct ReadCase {
    const char* name;
    Layout layout;
    std::vector<std::uint32_t> stored;
    Pixels expected;  // top row first
};

TEST_F(BitmapPictureTest, TheStoredPixelsComeOutTopRowFirstAndOpaque) {
    const std::vector<std::uint32_t> v5Masks = {0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000};
    const ReadCase cases[] = {
        {"24-bit rows stored bottom first",
         {},
         {0x0000FF, 0x00FF00, 0xFF0000, 0x123456},
         {0xFFFF0000, 0xFF123456, 0xFF0000FF, 0xFF00FF00}},
        {"a negative height stores the top row first",
         Make([](Layout& l) { l.height = -2; }),
         {0x0000FF, 0x00FF00, 0xFF0000, 0x123456},
         {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFF123456}},
        {"an odd width pads its rows",
         Make([](Layout& l) {
             l.width = 3;
             l.height = 1;
         }),
         {0x010203, 0x040506, 0x070809},
         {0xFF010203, 0xFF040506, 0xFF070809}},
        {"32-bit without bit fields has no alpha",
         Make([](Layout& l) {
             l.height = 1;
             l.depth = 32;
         }),
         {0x00AABBCC, 0x7F112233},
         {0xFFAABBCC, 0xFF112233}},
        {"an alpha channel is composed on white",
         Make([&](Layout& l) {
             l.infoSize = 124;
             l.width = 4;
             l.height = 1;
             l.depth = 32;
             l.compression = 3;
             l.masks = v5Masks;
         }),
         {0x00000000, 0x80000000, 0xFF102030, 0x40FF0000},
         {0xFFFFFFFF, 0xFF7F7F7F, 0xFF102030, 0xFFFFBFBF}},
        {"masks after a short header carry no alpha",
         Make([](Layout& l) {
             l.width = 1;
             l.height = 1;
             l.depth = 32;
             l.compression = 3;
             l.masks = {0x000000FF, 0x0000FF00, 0x00FF0000};
         }),
         {0x00332211},
         {0xFF112233}},
        {"five-bit channels are stretched to eight",
         Make([](Layout& l) {
             l.width = 1;
             l.height = 1;
             l.depth = 32;
             l.compression = 3;
             l.masks = {0x7C00, 0x03E0, 0x001F};
         }),
         {0x7C1F},
         {0xFFFF00FF}},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto picture = lumbrix::BitmapPicture::ReadBmp(Write(MakeBmp(c.layout, c.stored)));
        int width = 0, height = 0;
        const Pixels pixels = PixelsOf(*picture.Get(), width, height);
        EXPECT_EQ(width, c.layout.width);
        EXPECT_EQ(height, std::abs(c.layout.height));
        EXPECT_EQ(pixels, c.expected);
    }
}

TEST_F(BitmapPictureTest, AFileThatIsNoSuchBitmapIsRefused) {
    const std::vector<std::uint32_t> four = {1, 2, 3, 4};
    const struct {
        const char* name;
        Layout layout;
    } cases[] = {
        {"another format", Make([](Layout& l) { l.magic = "PK"; })},
        {"pixels cut short", Make([](Layout& l) { l.cutPixelBytes = 1; })},
        {"pixels said to start inside the header",
         Make([](Layout& l) { l.pixelOffsetShift = -20; })},
        {"pixels said to start past the end", Make([](Layout& l) { l.pixelOffsetShift = 4; })},
        {"no width", Make([](Layout& l) { l.width = 0; })},
        {"no height", Make([](Layout& l) { l.height = 0; })},
        {"a side beyond any button", Make([](Layout& l) { l.width = 5000; })},
        {"a palette", Make([](Layout& l) { l.depth = 8; })},
        {"run-length compression", Make([](Layout& l) { l.compression = 1; })},
        {"bit fields on 24 bits", Make([](Layout& l) {
             l.compression = 3;
             l.masks = {0xFF0000, 0xFF00, 0xFF};
         })},
        {"a mask with a hole", Make([](Layout& l) {
             l.depth = 32;
             l.compression = 3;
             l.masks = {0xF0F000, 0xF, 0xF0};
         })},
        {"a colour without a mask", Make([](Layout& l) {
             l.depth = 32;
             l.compression = 3;
             l.masks = {0xFF0000, 0, 0xFF};
         })},
        {"masks missing after the header", Make([](Layout& l) {
             l.depth = 32;
             l.compression = 3;
         })},
        {"a header shorter than any", Make([](Layout& l) { l.infoSize = 12; })},
    };
    const auto expectRefused = [](const std::filesystem::path& file) {
        try {
            lumbrix::BitmapPicture::ReadBmp(file);
            ADD_FAILURE() << "read";
        } catch (const com::_com_error& error) {
            EXPECT_EQ(error.Error(), com::E_FAIL);
        }
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        expectRefused(Write(MakeBmp(c.layout, four)));
    }
    expectRefused(Write(std::string("BM")));
    // A sound picture with more behind it than any button picture could need.
    std::string oversized = MakeBmp(Make([](Layout&) {}), four);
    oversized.resize(4 * 4096 * 4096 + 4096 + 1);
    const auto oversizedFile = Write(oversized);
    expectRefused(oversizedFile);
    std::filesystem::remove(oversizedFile);
}

TEST_F(BitmapPictureTest, AMissingFileAnswersWithTheSystemsError) {
    try {
        lumbrix::BitmapPicture::ReadBmp(dir_.Path() / "none.bmp");
        ADD_FAILURE() << "read";
    } catch (const com::_com_error& error) {
        EXPECT_EQ(error.Error(), com::HResultFromErrno(ENOENT));
    }
    try {
        lumbrix::LoadButtonPicture("none.bmp");
        ADD_FAILURE() << "read";
    } catch (const com::_com_error& error) {
        EXPECT_EQ(error.Error(), com::HResultFromErrno(ENOENT));
    }
}

// The pictures the build makes for the add-in, read from beside it as the bar reads them.
TEST_F(BitmapPictureTest, TheAddInsPicturesShowOnWhiteAndTheirMasksCoverWhatShows) {
    const struct {
        const char* picture;
        const char* mask;
    } cases[] = {
        {"StatusOffline.bmp", "StatusOnline_mask.bmp"},
        {"StatusOnline.bmp", "StatusOnline_mask.bmp"},
        {"phone_small_n.bmp", "phone_small_n_mask.bmp"},
    };
    std::vector<Pixels> seen;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.picture);
        int width = 0, height = 0, maskWidth = 0, maskHeight = 0;
        const Pixels picture =
            PixelsOf(*lumbrix::LoadButtonPicture(c.picture).Get(), width, height);
        const Pixels mask =
            PixelsOf(*lumbrix::LoadButtonPicture(c.mask).Get(), maskWidth, maskHeight);
        EXPECT_EQ(width, 16);
        EXPECT_EQ(height, 16);
        ASSERT_EQ(maskWidth, width);
        ASSERT_EQ(maskHeight, height);
        // Only black and white in the mask; where it is white, the picture is the white behind.
        for (std::size_t i = 0; i < mask.size(); ++i) {
            ASSERT_TRUE(mask[i] == 0xFF000000 || mask[i] == 0xFFFFFFFF) << i;
            if (mask[i] == 0xFFFFFFFF) {
                EXPECT_GE(picture[i] & 0xFF, 0x80u) << i;
            }
        }
        EXPECT_EQ(mask.front(), 0xFFFFFFFF);
        EXPECT_EQ(mask[8 * 16 + 8], 0xFF000000);
        EXPECT_NE(picture[8 * 16 + 1], 0xFFFFFFFF);
        seen.push_back(picture);
    }
    EXPECT_NE(seen[0], seen[1]);
}

}  // namespace
