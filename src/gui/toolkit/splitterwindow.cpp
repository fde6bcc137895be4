#include "toolkit/splitterwindow.h"

#include <wx/panel.h>
#include <wx/sizer.h>

#include "toolkit/emptypanel.h"
#include "toolkit/guiservices.h"
#include "toolkit/iwindowsettings.h"

namespace gui {

namespace {

constexpr long kPaneStyle = wxTAB_TRAVERSAL | wxBORDER_NONE;

}  // namespace

SplitterWindow::SplitterWindow(wxWindow* parent, int minimumPaneSize,
                               const std::wstring& settingsName)
    : wxSplitterWindow(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                       wxSP_3DSASH | wxSP_LIVE_UPDATE, "splitter"),
      leftPane_(new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, kPaneStyle, "panel")),
      rightPane_(
          new wxPanel(this, wxID_ANY, wxDefaultPosition, wxDefaultSize, kPaneStyle, "panel")),
      leftSizer_(new wxBoxSizer(wxVERTICAL)),
      rightSizer_(new wxBoxSizer(wxVERTICAL)),
      leftContent_(nullptr),
      rightContent_(nullptr),
      settingsName_(settingsName),
      minimumPaneSize_(minimumPaneSize) {
    SetMinimumPaneSize(minimumPaneSize_);
    leftContent_ = BuildPane(leftPane_, leftSizer_);
    rightContent_ = BuildPane(rightPane_, rightSizer_);
    int position = minimumPaneSize_;
    if (IGuiServices* services = GetGuiServices())
        position = services->GetWindowSettings().GetSashPosition(settingsName_, minimumPaneSize_);
    SplitVertically(leftPane_, rightPane_, position);
}

SplitterWindow::~SplitterWindow() {
    if (IGuiServices* services = GetGuiServices())
        services->GetWindowSettings().SetSashPosition(settingsName_, GetSashPosition());
}

EmptyPanel* SplitterWindow::BuildPane(wxPanel* pane, wxBoxSizer* sizer) {
    pane->SetSizer(sizer);
    pane->Layout();
    sizer->Fit(pane);
    auto* content = new EmptyPanel(pane, wxHORIZONTAL);
    sizer->Add(content, 1, wxEXPAND | wxALL, 0);
    return content;
}

AbstractPanel* SplitterWindow::GetLeftPanel() const { return leftContent_; }

AbstractPanel* SplitterWindow::GetRightPanel() const { return rightContent_; }

}  // namespace gui
