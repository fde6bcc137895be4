#pragma once

#include <memory>
#include <string>

#include <boost/signals2/signal.hpp>

#include <wx/dialog.h>

#include "engine/core/idiversionmanager.h"
#include "engine/presence/idiversionmappingmanager.h"
#include "presence/dialoglistside.h"
#include "presence/iownpresenceservices.h"

class MessageDialog;
class wxBitmapButtonEx;
class wxButton;
class wxChoice;
class wxPanel;
class wxTextCtrl;

namespace mdl {
class AsyncExec;
}

namespace gui {

class CallDiversionListWindow;
class ErrorBar;
class ListItem;

// Lists the user's activity diversions and adds, changes and deletes them; every save and
// every confirmed deletion sends the whole new list. Failures show in the banner; questions are
// non-modal. GUI thread only.
class CallDiversionDialog : public wxDialog {
public:
    using ListState = DialogListSide::State;
    static constexpr ListState Empty = DialogListSide::Empty;
    static constexpr ListState Loading = DialogListSide::Loading;
    static constexpr ListState Filled = DialogListSide::Filled;
    static constexpr int kActivityId = 6999;
    static constexpr int kNumberId = 7000;
    static constexpr int kCancelId = 7003;
    static constexpr int kSaveId = 7004;
    static constexpr int kAddId = 7099;
    static constexpr int kRemoveId = 7103;
    static constexpr int kListId = 7104;

    CallDiversionDialog(IOwnPresenceServices& services, wxWindow* parent, const wxString& title);
    ~CallDiversionDialog() override;

    IOwnPresenceServices::Connection ConnectClosed(std::function<void(CallDiversionDialog*)> slot);
    // A click on a row of the list.
    void SelectRow(ListItem* row);

    ListState GetListState() const { return side_->GetState(); }
    CallDiversionListWindow* GetList() const { return list_; }
    ErrorBar* GetErrorBar() const { return errorBar_; }
    bool IsEditorShown() const;
    // The open question, or null.
    ::MessageDialog* GetQuestion() const { return question_; }

private:
    using Mapping = mdl::diversion::DiversionMapping;

    void BuildEditorPanel(wxWindow* parent, wxSizer* sizer);
    void SetListState(ListState state);
    void ShowEditor(bool editor);
    void StartFetch();
    void RequestArguments(std::wstring& server, std::wstring& domain, std::wstring& user,
                          std::wstring& ticket);
    void OnFetchResult(mdl::diversion::RequestStatus status,
                       const mdl::diversion::OperationResult& result);
    void OnSetResult(mdl::diversion::RequestStatus status,
                     const mdl::diversion::OperationResult& result);
    void OnMappingsChanged(const mdl::diversion::IDiversionMappingManager::Mappings& mappings);
    void ResetEditor();
    void ShowMapping(const Mapping& mapping);
    Mapping GetEditedMapping() const;
    bool IsUnchanged() const;
    bool HasMappingFor(const std::wstring& activityId) const;
    bool ValidateNumber();
    void SaveEditedMapping();
    void SendMappings(const mdl::diversion::IDiversionMappingManager::Mappings& mappings);
    void CloseEditor();
    void AskToSaveChanges();
    void Ask(const wxString& caption, const wxString& message, std::function<void()> accepted,
             std::function<void()> rejected);
    void OnSaveChangesAccepted();
    void OnSaveChangesDeclined();
    void DeletePendingMapping();
    void ShowBanner(const wxString& text);
    void HideBanner();
    void OnActivate(wxActivateEvent& event);
    void OnSaveButton(wxCommandEvent& event);
    void OnCancelButton(wxCommandEvent& event);
    void OnCloseRequest(wxCommandEvent& event);
    void OnCloseWindow(wxCloseEvent& event);
    void OnAddButton(wxCommandEvent& event);
    void OnRemoveButton(wxCommandEvent& event);
    void OnActivityChoice(wxCommandEvent& event);

    IOwnPresenceServices& services_;
    mdl::diversion::IDiversionMappingManager* mappings_;
    boost::signals2::signal<void(CallDiversionDialog*)> closed_;
    IOwnPresenceServices::Connection fetchStatus_, setStatus_, mappingsChanged_;
    std::unique_ptr<Mapping> edited_;
    std::unique_ptr<Mapping> toDelete_;
    bool closing_ = false;
    std::unique_ptr<mdl::AsyncExec> fetchTimer_;
    // Runs out 300000 ms after the last good fetch; a reactivation after that fetches again.
    std::unique_ptr<mdl::AsyncExec> freshness_;
    bool stale_ = false;
    ::MessageDialog* question_ = nullptr;
    boost::signals2::scoped_connection questionAccepted_, questionRejected_, questionClosed_;

    ErrorBar* errorBar_ = nullptr;
    DialogListSide* side_ = nullptr;
    wxBitmapButtonEx* add_ = nullptr;
    wxBitmapButtonEx* remove_ = nullptr;
    CallDiversionListWindow* list_ = nullptr;
    wxPanel* noSelectionPanel_ = nullptr;
    wxPanel* editorPanel_ = nullptr;
    wxChoice* activity_ = nullptr;
    wxTextCtrl* number_ = nullptr;
    wxButton* save_ = nullptr;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
