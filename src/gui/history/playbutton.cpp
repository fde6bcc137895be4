#include "history/playbutton.h"

#include <string>

#include <wx/intl.h>

#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"

namespace gui {

namespace {

const wxBitmap& Image(const std::wstring& name) {
    return GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
}

}  // namespace

PlayButton::PlayButton(wxWindow* parent)
    : wxBitmapButtonEx(parent, wxID_ANY, Image(L"play_n.png"), wxDefaultPosition, wxDefaultSize,
                       wxBORDER_NONE, wxDefaultValidator, "button") {
    SetPlaying(false);
}

PlayButton::~PlayButton() = default;

void PlayButton::SetPlaying(bool playing) {
    throbber_.reset();
    playing_ = playing;
    ShowLook(playing ? L"pause" : L"play");
    SetToolTip(playing ? _("Pause") : _("Click to start playing"));
}

void PlayButton::ShowLook(const wchar_t* base) {
    const std::wstring name(base);
    SetBitmapLabel(Image(name + L"_n.png"));
    SetBitmapHover(Image(name + L"_o.png"));
    SetBitmapPressed(Image(name + L"_p.png"));
    SetBitmapFocus(Image(name + L"_f.png"));
    Refresh();
}

void PlayButton::StartThrobber() {
    throbber_.reset();
    throbber_ = std::make_unique<ThrobberTimer>([this](int frame) { ShowFrame(frame); });
}

void PlayButton::ShowFrame(int frame) {
    const wxBitmap& image = Image(L"throbber_" + std::to_wstring(frame) + L".png");
    SetBitmapLabel(image);
    SetBitmapHover(image);
    SetBitmapPressed(image);
    SetBitmapFocus(image);
    UnsetToolTip();
    Refresh();
}

}  // namespace gui
