#include "history/faxpanel.h"

#include <string>

#include <wx/sizer.h>
#include <wx/statbmp.h>

#include "platform/asyncexec.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/virtuallistitem.h"
#include "toolkit/virtuallistwindow.h"

namespace gui {

namespace {

const wxBitmap& Image(const std::wstring& name) {
    return GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
}

std::wstring FrameName(int frame) { return L"throbber_small_" + std::to_wstring(frame) + L".png"; }

}  // namespace

FaxPanel::FaxPanel(wxWindow* parent, std::shared_ptr<mdl::commhist::HistoryItem> item)
    : wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE,
              "panel"),
      item_(std::move(item)),
      backgroundLeft_(Image(L"playerbackground_left.png")),
      backgroundCentre_(Image(L"playerbackground_center.png")),
      backgroundRight_(Image(L"playerbackground_right.png")) {
    mainSizer_ = new wxBoxSizer(wxVERTICAL);
    SetSizer(mainSizer_);
    controlSizer_ = new wxBoxSizer(wxHORIZONTAL);
    mainSizer_->Add(controlSizer_, 0, wxEXPAND, 0);
    throbber_ = new wxStaticBitmap(this, wxID_ANY, Image(FrameName(1)), wxDefaultPosition,
                                   wxDefaultSize, 0, "staticBitmap");
    controlSizer_->Add(throbber_, 1, wxALL | wxALIGN_CENTER, 10);
    controlSizer_->Hide(throbber_);
    Bind(wxEVT_SIZE, &FaxPanel::OnSize, this);
}

FaxPanel::~FaxPanel() = default;

void FaxPanel::StartThrobber() {
    controlSizer_->Show(throbber_);
    ShowFrame(1);
    throbberTimer_ =
        std::make_unique<mdl::AsyncExec>([this] { OnThrobberTick(1); }, kFrameMs, true);
    RelayoutList();
}

void FaxPanel::StopThrobber() {
    throbberTimer_.reset();
    controlSizer_->Hide(throbber_);
    RelayoutList();
}

void FaxPanel::OnThrobberTick(int frame) {
    const int next = frame + 1 > kFrames ? 1 : frame + 1;
    ShowFrame(next);
    Layout();
    Refresh();
    // Replacing the timer from its own callback is allowed: the callback runs to its end.
    throbberTimer_ =
        std::make_unique<mdl::AsyncExec>([this, next] { OnThrobberTick(next); }, kFrameMs, true);
}

void FaxPanel::ShowFrame(int frame) {
    frame_ = frame;
    throbber_->SetBitmap(Image(FrameName(frame)));
}

void FaxPanel::RelayoutList() {
    Layout();
    auto* row = dynamic_cast<VirtualListItem*>(GetParent());
    auto* list = row ? dynamic_cast<VirtualListWindow*>(row->GetParent()) : nullptr;
    if (!list || !row->GetEntry()) return;
    list->ItemChanged(row->GetEntry());
    list->Refresh();
}

void FaxPanel::OnSize(wxSizeEvent& event) {
    Layout();
    Refresh(true);
    event.Skip();
}

}  // namespace gui
