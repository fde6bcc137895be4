#pragma once

#include <memory>

#include <wx/dialog.h>

#include "presence/dialoglistside.h"

class wxPanel;
class wxSizer;

namespace mdl {
class AsyncExec;
}

namespace gui {

class ErrorBar;

// The frame of the per-user list dialogs: the banner on top, the list side on the left and, on
// the right, either "No item selected" or the editor of one entry. It loads the list shortly
// after opening and again on an activation once the last good load is five minutes old, and
// asks before a close throws unsaved edits away. GUI thread only.
class ListEditorDialog : public wxDialog {
public:
    using ListState = DialogListSide::State;

    // `cancelId` is the editor's Cancel button.
    ListEditorDialog(wxWindow* parent, const wxString& title, const DialogListSide::Look& look,
                     int cancelId);
    ~ListEditorDialog() override;

    ListState GetListState() const { return side_->GetState(); }
    ErrorBar* GetErrorBar() const { return errorBar_; }
    bool IsEditorShown() const;

protected:
    DialogListSide* GetSide() const { return side_; }
    // Called once by the derived constructor: the side's list window and the editor, whose
    // parent is this dialog. Shows the dialog with the list loading.
    void SetUpSides(wxWindow* list, wxPanel* editor);
    void SetListState(ListState state) { side_->SetState(state); }
    void ShowEditor(bool editor);
    void ShowBanner(const wxString& text);
    void HideBanner();
    void Relayout();
    // A good load: the list counts as fresh for five minutes.
    void MarkLoaded();
    // Whether the user asked to close the dialog and answers a question about unsaved edits.
    bool IsClosing() const { return closing_; }

    virtual void Load() = 0;
    virtual bool IsUnchanged() const = 0;
    virtual void AskToSaveChanges() = 0;
    virtual void CloseEditor() = 0;

private:
    void ScheduleLoad();
    void OnActivate(wxActivateEvent& event);
    void OnCancel(wxCommandEvent& event);
    void OnCloseRequest(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);

    ErrorBar* errorBar_ = nullptr;
    DialogListSide* side_ = nullptr;
    wxSizer* body_ = nullptr;
    wxPanel* noSelectionPanel_ = nullptr;
    wxPanel* editorPanel_ = nullptr;
    bool closing_ = false;
    std::unique_ptr<mdl::AsyncExec> loadTimer_;
    std::unique_ptr<mdl::AsyncExec> freshness_;
    bool stale_ = false;
};

}  // namespace gui
