#include "presence/ziruderpanel.h"

#include <wx/dcbuffer.h>
#include <wx/image.h>
#include <wx/sizer.h>

#include "presence/ziruderwindow.h"
#include "toolkit/framedphoto.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/staticbitmapex.h"

namespace gui {

namespace {

constexpr int kAvatarSize = 50;
constexpr int kPhotoSize = 40;
constexpr int kListMinHeight = 69;
constexpr int kBorder = 8;
// Width of each background bitmap [pixels].
constexpr int kTileWidth = 20;

const wxBitmap& Bitmap(const std::wstring& name) {
    return GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
}

wxBitmap DefaultPhoto() {
    const wxImage photo = Bitmap(L"unknown_contact_photo.png").ConvertToImage();
    return CreateFramedPhoto(photo, kPhotoSize, kPhotoSize);
}

}  // namespace

// clang-format off
wxBEGIN_EVENT_TABLE(ZiruDerPanel, AbstractPanel)
    EVT_PAINT(ZiruDerPanel::OnPaint)
    EVT_ERASE_BACKGROUND(ZiruDerPanel::OnEraseBackground)
    EVT_SIZE(ZiruDerPanel::OnSize)
wxEND_EVENT_TABLE();
// clang-format on

ZiruDerPanel::ZiruDerPanel(boost::weak_ptr<mdl::IZiruDerManager> manager, wxWindow* parent,
                           wxSizer* outer, int growth)
    : AbstractPanel(parent, outer, wxHORIZONTAL, growth),
      backgroundLeft_(Bitmap(L"ziruderBg_left.png")),
      backgroundCentre_(Bitmap(L"ziruderBg_center.png")),
      backgroundRight_(Bitmap(L"ziruderBg_right.png")) {
    const wxColour appBackground = GetAppColour(L"app-background", wxColour(247, 247, 247));
    SetBackgroundColour(appBackground);
    list_ = new ZiruDerWindow(std::move(manager), this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              0, "ZiruDerWindow");
    avatar_ = new wxStaticBitmapEx(this, wxID_ANY, DefaultPhoto(), wxDefaultPosition,
                                   wxSize(kAvatarSize, kAvatarSize), 0, "Avatar");
    avatar_->SetBackgroundColour(appBackground);
    AddToMainSizer(avatar_, wxSizerFlags(0).CenterVertical().Border(wxLEFT, kBorder));
    AddToMainSizer(list_, wxSizerFlags(1).Expand().Border(wxTOP | wxBOTTOM | wxRIGHT, kBorder));
    SetItemMinHeight(list_, kListMinHeight);
}

ZiruDerPanel::~ZiruDerPanel() = default;

void ZiruDerPanel::OnPaint(wxPaintEvent& event) {
    wxPaintDC dc(this);
    const int width = GetClientSize().GetWidth();
    dc.DrawBitmap(backgroundLeft_, 0, 0, true);
    for (int x = kTileWidth; x < width; x += kTileWidth)
        dc.DrawBitmap(backgroundCentre_, x, 0, true);
    dc.DrawBitmap(backgroundRight_, width - kTileWidth, 0, true);
    event.Skip();
}

void ZiruDerPanel::OnEraseBackground(wxEraseEvent& event) { event.Skip(); }

void ZiruDerPanel::OnSize(wxSizeEvent& event) {
    Layout();
    Refresh();
    event.Skip();
}

}  // namespace gui
