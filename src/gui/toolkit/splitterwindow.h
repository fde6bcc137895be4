#pragma once

#include <string>

#include <wx/splitter.h>

class wxBoxSizer;
class wxPanel;

namespace gui {

class AbstractPanel;
class EmptyPanel;

// The two-pane splitter of a view: a vertical sash between a left and a right pane, each pane
// holding one content panel the view fills. One number is both the smallest width of either
// pane and the sash position used when the user settings hold none; the position is stored per
// view name when the splitter is destroyed. A child window of the view; GUI thread only.
class SplitterWindow : public wxSplitterWindow {
public:
    SplitterWindow(wxWindow* parent, int minimumPaneSize, const std::wstring& settingsName);
    ~SplitterWindow() override;

    AbstractPanel* GetLeftPanel() const;
    AbstractPanel* GetRightPanel() const;

private:
    EmptyPanel* BuildPane(wxPanel* pane, wxBoxSizer* sizer);

    wxPanel* leftPane_;
    wxPanel* rightPane_;
    wxBoxSizer* leftSizer_;
    wxBoxSizer* rightSizer_;
    EmptyPanel* leftContent_;
    EmptyPanel* rightContent_;
    std::wstring settingsName_;
    int minimumPaneSize_;
};

}  // namespace gui
