#pragma once

#include <memory>
#include <string>

#include <boost/signals2/signal.hpp>

#include "engine/core/idiversionmanager.h"
#include "engine/presence/idiversionmappingmanager.h"
#include "presence/iownpresenceservices.h"
#include "presence/listeditordialog.h"

class MessageDialog;
class wxBitmapButtonEx;
class wxButton;
class wxChoice;
class wxPanel;
class wxTextCtrl;

namespace gui {

class CallDiversionListWindow;
class ListItem;

// Lists the user's activity diversions and adds, changes and deletes them; every save and
// every confirmed deletion sends the whole new list. Failures show in the banner; questions are
// non-modal. GUI thread only.
class CallDiversionDialog : public ListEditorDialog {
public:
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

    CallDiversionListWindow* GetList() const { return list_; }
    // The open question, or null.
    ::MessageDialog* GetQuestion() const { return question_; }

private:
    using Mapping = mdl::diversion::DiversionMapping;

    wxPanel* BuildEditorPanel();
    void Load() override;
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
    bool IsUnchanged() const override;
    bool HasMappingFor(const std::wstring& activityId) const;
    bool ValidateNumber();
    void SaveEditedMapping();
    void SendMappings(const mdl::diversion::IDiversionMappingManager::Mappings& mappings);
    void CloseEditor() override;
    void AskToSaveChanges() override;
    void Ask(const wxString& caption, const wxString& message, std::function<void()> accepted,
             std::function<void()> rejected);
    void OnSaveChangesAccepted();
    void OnSaveChangesDeclined();
    void DeletePendingMapping();
    void OnSaveButton(wxCommandEvent& event);
    void OnAddButton(wxCommandEvent& event);
    void OnRemoveButton(wxCommandEvent& event);
    void OnActivityChoice(wxCommandEvent& event);

    IOwnPresenceServices& services_;
    mdl::diversion::IDiversionMappingManager* mappings_;
    boost::signals2::signal<void(CallDiversionDialog*)> closed_;
    IOwnPresenceServices::Connection fetchStatus_, setStatus_, mappingsChanged_;
    std::unique_ptr<Mapping> edited_;
    std::unique_ptr<Mapping> toDelete_;
    ::MessageDialog* question_ = nullptr;
    boost::signals2::scoped_connection questionAccepted_, questionRejected_, questionClosed_;

    wxBitmapButtonEx* add_ = nullptr;
    wxBitmapButtonEx* remove_ = nullptr;
    CallDiversionListWindow* list_ = nullptr;
    wxChoice* activity_ = nullptr;
    wxTextCtrl* number_ = nullptr;
    wxButton* save_ = nullptr;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
