/*
 * Switches one bitmap button between the play or pause look and the frames of a running throbber.
 * The wanted look is remembered while the throbber runs and drawn when it stops.
 */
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
    playing_ = playing;
    if (!throbber_) ShowPlayLook();
}

void PlayButton::ShowPlayLook() {
    const std::wstring name = playing_ ? L"pause" : L"play";
    SetBitmapLabel(Image(name + L"_n.png"));
    SetBitmapHover(Image(name + L"_o.png"));
    SetBitmapPressed(Image(name + L"_p.png"));
    SetBitmapFocus(Image(name + L"_f.png"));
    SetToolTip(playing_ ? _("Pause") : _("Click to start playing"));
    Refresh();
}

void PlayButton::StartThrobber() {
    // Ends a running throbber before the new one shows its first frame from its constructor.
    throbber_.reset();
    throbber_ = std::make_unique<ThrobberTimer>([this](int frame) { ShowFrame(frame); });
}

void PlayButton::StopThrobber() {
    // The timer goes first, so that no later frame can paint over the restored look.
    throbber_.reset();
    ShowPlayLook();
}

void PlayButton::ShowFrame(int frame) {
    // Frame 3 loads throbber_3.png; all button states share it, so hovering does not bring back
    // the play look.
    const wxBitmap& image = Image(L"throbber_" + std::to_wstring(frame) + L".png");
    SetBitmapLabel(image);
    SetBitmapHover(image);
    SetBitmapPressed(image);
    SetBitmapFocus(image);
    UnsetToolTip();
    Refresh();
}

}  // namespace gui
