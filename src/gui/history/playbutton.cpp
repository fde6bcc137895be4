#include "history/playbutton.h"

#include <string>

#include <wx/intl.h>

#include "platform/asyncexec.h"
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
    throbberTimer_.reset();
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
    ShowFrame(1);
    throbberTimer_ =
        std::make_unique<mdl::AsyncExec>([this] { OnThrobberTick(1); }, kFrameMs, true);
}

void PlayButton::OnThrobberTick(int frame) {
    const int next = frame + 1 > kFrames ? 1 : frame + 1;
    ShowFrame(next);
    throbberTimer_ =
        std::make_unique<mdl::AsyncExec>([this, next] { OnThrobberTick(next); }, kFrameMs, true);
}

void PlayButton::ShowFrame(int frame) {
    frame_ = frame;
    const wxBitmap& image = Image(L"throbber_" + std::to_wstring(frame) + L".png");
    SetBitmapLabel(image);
    SetBitmapHover(image);
    SetBitmapPressed(image);
    SetBitmapFocus(image);
    UnsetToolTip();
    Refresh();
}

}  // namespace gui
