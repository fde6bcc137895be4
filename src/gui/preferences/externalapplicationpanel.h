#pragma once

#include <memory>

#include <wx/panel.h>

class wxGrid;
class wxGridEvent;
class wxBitmapButtonEx;

namespace mdl {
class AsyncExec;
class IExternalApplicationHelper;
}  // namespace mdl

namespace gui {

// The list of external applications by description, with Add, Delete and editing by
// double-click. Every change is handed to the launcher and saved at once.
class ExternalApplicationPanel : public wxPanel {
public:
    // `launcher` outlives the panel.
    ExternalApplicationPanel(wxWindow* parent, mdl::IExternalApplicationHelper& launcher);
    ~ExternalApplicationPanel() override;

    wxGrid* GetList() const { return list_; }
    wxWindow* GetDeleteButton() const;
    wxWindow* GetAddButton() const;
    // Opens the entry dialog for the application at `index`, or for a new one with -1.
    void OpenEntry(int index);

private:
    void FillList();
    void SizeColumn();
    void OnAdd(wxCommandEvent& event);
    void OnDelete(wxCommandEvent& event);
    void OnCellDoubleClick(wxGridEvent& event);
    void OnSelectCell(wxGridEvent& event);

    mdl::IExternalApplicationHelper& launcher_;
    wxGrid* list_ = nullptr;
    wxBitmapButtonEx* delete_ = nullptr;
    wxBitmapButtonEx* add_ = nullptr;
    std::unique_ptr<mdl::AsyncExec> deferred_;
};

}  // namespace gui
