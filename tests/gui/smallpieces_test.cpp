#include <gtest/gtest.h>

#include <string>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <wx/clipbrd.h>
#include <wx/image.h>

#include "kit/frametest.h"
#include "toolkit/brandingstrip.h"
#include "toolkit/framedphoto.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/palette.h"
#include "toolkit/tileablebitmap.h"
#include "toolkit/transferdataobject.h"
#include "toolkit/userattention.h"

namespace {

using guitest::FrameTest;
using guitest::PumpUntil;

wxColour PixelOf(const wxImage& image, int x, int y) {
    return wxColour(image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y));
}

// A photo of vertical stripes: `left` columns red, then blue, the rest green.
wxImage Stripes(int width, int height, int left, int blue) {
    wxImage image(width, height);
    for (int x = 0; x < width; ++x) {
        const wxColour c = x < left ? *wxRED : x < left + blue ? *wxBLUE : *wxGREEN;
        for (int y = 0; y < height; ++y) image.SetRGB(x, y, c.Red(), c.Green(), c.Blue());
    }
    return image;
}

TEST(FramedPhoto, CropsTheCentredSquareScalesItAndKeepsTheFramesSizeAndScale) {
    struct Case {
        wxImage photo;
        int width, height;
    };
    // The centred square of each photo is all blue: 200x100 -> (50,0,100,100); 101x100 -> the
    // offset 0.5 truncates to 0, so column 100 (green) is left out.
    const Case cases[] = {{Stripes(200, 100, 50, 100), 48, 48},
                          {Stripes(101, 100, 0, 100), 48, 48},
                          {Stripes(100, 200, 0, 100), 20, 30}};
    const wxBitmap& frame = gui::GetResourceLoader().GetBitmap(L"frame.png", wxBITMAP_TYPE_PNG);
    // On a scaled screen the frame comes with its scale's pixels, and so must the photo in it.
    const int scale = static_cast<int>(frame.GetScaleFactor());
    for (const Case& c : cases) {
        const wxBitmap bitmap = gui::CreateFramedPhoto(c.photo, c.width, c.height);
        EXPECT_EQ(bitmap.GetScaleFactor(), frame.GetScaleFactor());
        EXPECT_EQ(bitmap.GetLogicalSize(), frame.GetLogicalSize());
        const wxImage framed = bitmap.ConvertToImage();
        EXPECT_EQ(framed.GetSize(), frame.GetSize());
        for (int x = 5; x < 4 + c.width - 1; x += 4)
            for (int y = 6; y < 5 + c.height - 1; y += 4)
                ASSERT_EQ(PixelOf(framed, x * scale, y * scale), *wxBLUE)
                    << c.photo.GetWidth() << " " << x << "," << y;
        EXPECT_NE(PixelOf(framed, scale, scale), *wxBLUE);  // the frame around it
    }
    // A tall photo: its square is taken from the middle rows.
    wxImage tall(100, 200);
    tall.SetRGB(wxRect(0, 0, 100, 200), 255, 0, 0);
    tall.SetRGB(wxRect(0, 50, 100, 100), 0, 0, 255);
    const wxImage framed = gui::CreateFramedPhoto(tall, 48, 48).ConvertToImage();
    EXPECT_EQ(PixelOf(framed, 4 * scale, 5 * scale), *wxBLUE);
    EXPECT_EQ(PixelOf(framed, 50 * scale, 51 * scale), *wxBLUE);
}

// The frame is drawn for a light window; in the theme the test runs in (GTK_THEME, an entry per
// theme) its ring is a shade of the theme's window, never a bright patch on a dark one.
TEST(FramedPhoto, TheRingIsAShadeOfTheThemesWindow) {
    const gui::Palette palette = gui::Palette::Current();
    const wxBitmap bitmap = gui::CreateFramedPhoto(Stripes(100, 100, 0, 100), 48, 48);
    const int scale = static_cast<int>(bitmap.GetScaleFactor());
    const wxImage framed = bitmap.ConvertToImage();
    // Above the photo, between the frame's edge and its inner field.
    const wxColour ring = PixelOf(framed, 28 * scale, 2 * scale);
    EXPECT_LT(gui::Palette::Contrast(ring, palette.Window()), 1.5)
        << ring.GetAsString().ToStdString() << " on "
        << palette.Window().GetAsString().ToStdString();
}

TEST(TransferDataObject, CarriesTheCallChannelIdAndRefusesForeignData) {
    const gui::TransferDataObject source(L"call-42-é");
    EXPECT_EQ(source.GetFormat().GetId(), "gui::TransferDataFormat");
    EXPECT_EQ(source.GetFormatCount(), 1u);
    std::string bytes(source.GetDataSize(), '\0');
    ASSERT_TRUE(source.GetDataHere(bytes.data()));
    EXPECT_EQ(bytes, "call-42-\xC3\xA9");

    gui::TransferDataObject target;
    EXPECT_TRUE(target.SetData(target.GetFormat(), bytes.size(), bytes.data()));
    EXPECT_EQ(target.GetChannelId(), L"call-42-é");
    EXPECT_FALSE(target.SetData(wxDataFormat("application/x-other"), 3, "abc"));
    EXPECT_FALSE(target.SetData(wxDataFormat(wxDF_UNICODETEXT), 3, "abc"));
    const std::string tooLong(gui::TransferDataObject::kMaxIdBytes + 1, 'x');
    EXPECT_FALSE(target.SetData(target.GetFormat(), tooLong.size(), tooLong.data()));
    EXPECT_EQ(target.GetChannelId(), L"call-42-é");
}

TEST(TransferDataObject, TravelsThroughTheSystemsDataTransfer) {
    ASSERT_TRUE(wxTheClipboard->Open());
    EXPECT_TRUE(wxTheClipboard->SetData(new gui::TransferDataObject(L"channel-7")));
    wxTheClipboard->Close();
    ASSERT_TRUE(wxTheClipboard->Open());
    gui::TransferDataObject received;
    EXPECT_TRUE(wxTheClipboard->IsSupported(received.GetFormat()));
    EXPECT_TRUE(wxTheClipboard->GetData(received));
    wxTheClipboard->Clear();
    wxTheClipboard->Close();
    EXPECT_EQ(received.GetChannelId(), L"channel-7");
}

class SmallPiecesTest : public FrameTest {};

bool HasUrgencyHint(wxTopLevelWindow* window) {
    GdkWindow* gdkWindow = gtk_widget_get_window(window->GetHandle());
    Display* display = GDK_WINDOW_XDISPLAY(gdkWindow);
    XWMHints* hints = XGetWMHints(display, GDK_WINDOW_XID(gdkWindow));
    const bool urgent = hints && (hints->flags & XUrgencyHint);
    if (hints) XFree(hints);
    return urgent;
}

TEST_F(SmallPiecesTest, UserAttentionMarksTheWindowUrgentUntilStopped) {
    auto* other = new wxFrame(nullptr, wxID_ANY, "other", wxPoint(600, 100), wxSize(200, 100));
    other->Show();
    ShowFrame();
    other->Raise();
    other->SetFocus();
    guitest::Settle();
    gui::UserAttention attention(frame);
    attention.StartFlashing();
    attention.StartFlashing();
    EXPECT_TRUE(PumpUntil([&] { return HasUrgencyHint(frame); }));
    attention.StopFlashing();
    EXPECT_FALSE(attention.IsFlashing());
    EXPECT_TRUE(PumpUntil([&] { return !HasUrgencyHint(frame); }));
    other->Destroy();
}

TEST_F(SmallPiecesTest, ATileableBitmapStretchesItsBitmapAcrossTheWidth) {
    const wxBitmap& band = gui::GetResourceLoader().GetBitmap(L"band.png", wxBITMAP_TYPE_PNG);
    auto* strip = new wxTileableBitmap(panel, wxID_ANY, &band);
    sizer->Add(strip, 0, wxEXPAND | wxALL, 10);
    ShowFrame();
    EXPECT_EQ(strip->GetName(), "panel");
    EXPECT_EQ(strip->GetSize().y, band.GetHeight());
    ASSERT_GT(strip->GetSize().x, 4 * band.GetWidth());
    guitest::AwaitPainted();
    const wxImage shot = guitest::ScreenImage(guitest::ScreenRect(strip));
    const int y = band.GetHeight() / 2;
    const wxColour start = PixelOf(shot, 1, y);
    const wxColour nearTileEnd = PixelOf(shot, band.GetWidth() - 3, y);
    const wxColour end = PixelOf(shot, shot.GetWidth() - 10, y);
    // The gradient runs once across the whole width: where a repeated tile would already be at
    // its end colour, the stretched band has barely left its start colour.
    EXPECT_NEAR(start.Blue(), 0xed, 16) << start.GetAsString().utf8_string();
    EXPECT_NEAR(end.Blue(), 0x8a, 16) << end.GetAsString().utf8_string();
    EXPECT_NEAR(nearTileEnd.Blue(), start.Blue(), 16) << nearTileEnd.GetAsString().utf8_string();
}

class BrandingStripTest : public FrameTest {};

// The strip is one band of the theme's (its window in a high-contrast theme) under the logo and
// the "powered by" text as between them, and both read on it. Writes branding-strip-<theme>.png.
TEST_F(BrandingStripTest, IsOneBandOfTheThemeWhoseLogoAndTextRead) {
    auto* strip = new gui::BrandingStrip(panel);
    sizer->Add(strip, 0, wxEXPAND);
    ShowFrame();
    const wxString band = gui::Palette::Current().Band().GetAsString(wxC2S_HTML_SYNTAX);
    const wxWindowList& parts = strip->GetChildren();
    ASSERT_EQ(parts.size(), 3u);
    for (const wxWindow* part : parts) {
        wxImage shown;
        EXPECT_TRUE(PumpUntil([&] {
            shown = guitest::ScreenPixelsOf(part);
            return guitest::CommonestColour(shown).GetAsString(wxC2S_HTML_SYNTAX) == band;
        })) << part->GetClassInfo()->GetClassName()
            << " shows " << guitest::CommonestColour(shown).GetAsString(wxC2S_HTML_SYNTAX) << " on "
            << band;
        if (part != parts.front() && part != parts.back()) continue;
        EXPECT_GE(guitest::ShownContrast(shown), gui::Palette::kMinContrast)
            << part->GetClassInfo()->GetClassName();
    }
    EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(
        guitest::ArtefactFolder() / ("branding-strip-" + guitest::ThemeName() + ".png")));
}

}  // namespace
