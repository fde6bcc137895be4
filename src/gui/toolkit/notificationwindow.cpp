#include "toolkit/notificationwindow.h"

#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "orliskutils/logstatement.h"
#include "orliskutils/stringutils.h"
#include "platform/asyncexec.h"
#include "platform/asyncexecexception.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"

namespace {

orlisk::LogChannel g_notificationWindowChannel(L"gui");

}  // namespace

NotificationWindow::NotificationWindow(wxWindow* parent, wxWindowID id, const wxString& text,
                                       const wxPoint& position)
    : wxFrame(parent, id, wxString(), position, wxDefaultSize,
              wxFRAME_NO_TASKBAR | wxFRAME_FLOAT_ON_PARENT, "frame") {
    gui::IResourceLoader2& loader = gui::GetResourceLoader();
    const wxBitmap& normal = loader.GetBitmap(L"ziruder_close_n.png", wxBITMAP_TYPE_PNG);
    const wxBitmap& pressed = loader.GetBitmap(L"ziruder_close_p.png", wxBITMAP_TYPE_PNG);
    const wxBitmap& hover = loader.GetBitmap(L"ziruder_close_o.png", wxBITMAP_TYPE_PNG);

    auto* frameSizer = new wxBoxSizer(wxVERTICAL);
    auto* panel = new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                              wxBORDER_NONE | wxTAB_TRAVERSAL, "panel");
    frameSizer->Add(panel, 1, wxEXPAND, 0);
    panel->SetBackgroundColour(gui::GetAppColour(L"notification-background", *wxBLACK));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    panel->SetSizer(row);

    closeButton_ = new wxBitmapButtonEx(panel, wxID_ANY, normal, wxDefaultPosition, wxDefaultSize,
                                        wxBORDER_NONE, wxDefaultValidator, "button");
    closeButton_->SetBitmapPressed(pressed);
    closeButton_->SetBitmapFocus(normal);
    closeButton_->SetBitmapHover(hover);
    closeButton_->Bind(wxEVT_BUTTON, &NotificationWindow::OnClose, this);

    // Notices carry names and reasons from the far end.
    auto* label =
        new wxStaticText(panel, wxID_ANY, orlisk::NeutraliseBidiControls(text.ToStdWstring()),
                         wxDefaultPosition, wxDefaultSize, 0, "staticText");
    label->SetForegroundColour(gui::GetAppColour(L"notification-foreground", *wxWHITE));

    row->Add(label, 1, wxLEFT | wxTOP | wxBOTTOM, 15);
    row->Add(closeButton_, 0, wxALL, 2);
    frameSizer->Layout();
    SetSizer(frameSizer);
    frameSizer->Fit(this);
    ApplyTransparency(transparency_);
}

NotificationWindow::~NotificationWindow() = default;

namespace {

constexpr int kSlideSteps = 8;
constexpr int kSlideStepMs = 15;

}  // namespace

void NotificationWindow::Popup(wxShowEffect effect) {
    showEffect_ = effect;
    if (effect != wxSHOW_EFFECT_SLIDE_TO_BOTTOM) {
        ShowWithEffect(effect);
        return;
    }
    // Slides down into its place from one height above it.
    const int height = GetSize().y;
    Move(GetPosition() - wxPoint(0, height));
    Show();
    Slide(height, [] {});
    // Showing resets the window's opacity; give the alpha again once it is on screen.
    try {
        pendingTransparency_ =
            std::make_unique<mdl::AsyncExec>([this] { ApplyTransparency(transparency_); }, 0, true);
    } catch (const mdl::AsyncExecException&) {
        ORLISK_LOG(g_notificationWindowChannel, orlisk::sev::warning)
            << L"NotificationWindow::Popup: no event loop, transparency applied at once";
        ApplyTransparency(transparency_);
    }
}

void NotificationWindow::OnClose(wxCommandEvent&) {
    showEffect_ = wxSHOW_EFFECT_SLIDE_TO_BOTTOM;
    ApplyTransparency(255);
    Slide(GetSize().y, [this] {
        Hide();
        Destroy();
    });
}

void NotificationWindow::Slide(int offsetY, std::function<void()> done) {
    const wxPoint from = GetPosition();
    auto step = std::make_shared<int>(0);
    const auto advance = [this, from, offsetY, step, done] {
        ++*step;
        Move(from + wxPoint(0, offsetY * *step / kSlideSteps));
        if (*step < kSlideSteps) return;
        const std::function<void()> finish = done;
        slide_.reset();  // this callback's own timer: it runs to its end regardless
        finish();
    };
    try {
        slide_ = std::make_unique<mdl::AsyncExec>(advance, kSlideStepMs, false);
    } catch (const mdl::AsyncExecException&) {
        Move(from + wxPoint(0, offsetY));
        done();
    }
}

void NotificationWindow::ApplyTransparency(unsigned char alpha) {
    appliedTransparency_ = alpha;
    SetTransparent(alpha);
}
