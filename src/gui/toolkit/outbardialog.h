#pragma once

#include <array>

#include <wx/dialog.h>

class wxBoxSizer;
class wxCommandEvent;
class wxOutBar;
class wxOutbarPanel;
class wxStaticText;

// A dialog with a bar of large image buttons on the left, one per page (at most 16), and on the
// right a bold headline, a line and the page chosen in the bar; OK and Cancel, and on request
// Help and Apply, along the bottom. Apply and Help go to the page shown. GUI thread only.
class wxOutbarDialog : public wxDialog {
public:
    static constexpr int kMaxPages = 16;
    static constexpr int kFirstItemId = 6000;
    static constexpr long kHelpButton = 2;
    static constexpr long kApplyButton = 1;

    // `unused` is accepted for the callers' sake and ignored.
    wxOutbarDialog(wxWindow* parent, wxWindowID id, const wxString& title, long style, long unused,
                   long buttons);

    // Adds `page` (a child of this dialog) and shows it; the headline is the label when none is
    // given. False, with nothing changed, when the dialog holds 16 pages already.
    bool AddPage(const wxBitmap& image, const wxString& label, wxOutbarPanel* page,
                 const wxString* headline = nullptr);
    void SelectPage(int index);
    // Changes nothing when no page has that label.
    void SelectPageByLabel(const wxString& label);

    int GetPageCount() const { return pageCount_; }
    int GetCurrentPage() const { return currentPage_; }
    wxOutBar* GetBar() const { return bar_; }
    wxStaticText* GetHeadline() const { return headline_; }

private:
    void LayOutPages();
    void OnApply(wxCommandEvent& event);
    void OnHelp(wxCommandEvent& event);
    void OnPageChosen(wxCommandEvent& event);

    wxBoxSizer* rightColumn_ = nullptr;
    wxBoxSizer* pageArea_ = nullptr;
    std::array<wxOutbarPanel*, kMaxPages> pages_{};
    wxStaticText* headline_ = nullptr;
    std::array<wxString, kMaxPages> headlines_;
    wxOutBar* bar_ = nullptr;
    int pageCount_ = 0;
    int currentPage_ = 0;

    wxDECLARE_EVENT_TABLE();
};
