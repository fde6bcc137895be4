#pragma once

#include <memory>

#include <boost/signals2/signal.hpp>

#include <wx/dialog.h>

#include "engine/core/icallroutingmanager.h"
#include "presence/iownpresenceservices.h"

class wxBitmapButtonEx;
class wxPanel;

namespace mdl {
class AsyncExec;
}

namespace gui {

class CallerIdListWindow;
class ErrorBar;
class ListItem;
class Throbber;

// Lists the caller identities of the user's line, the active one checked, and makes the
// clicked one active; a failed fetch offers a refresh. Non-modal; closing only hides it, the
// manager destroys it. GUI thread only.
class CallerIdDialog : public wxDialog {
public:
    enum CallerIdViewState { Empty = 0, Loading = 1, List = 2 };
    static constexpr int kRefreshId = 7099;
    static constexpr int kListId = 7100;

    CallerIdDialog(IOwnPresenceServices& services, wxWindow* parent, const wxString& title);
    ~CallerIdDialog() override;

    IOwnPresenceServices::Connection ConnectClosed(std::function<void(CallerIdDialog*)> slot);
    void FetchCallerIds();
    void SelectCallerId(ListItem* row);

    CallerIdViewState GetViewState() const { return state_; }
    CallerIdListWindow* GetList() const { return list_; }
    ErrorBar* GetErrorBar() const { return errorBar_; }

private:
    enum ErrorKind { NoError = 0, SetFailed = 1, FetchFailed = 2 };

    void BuildLayout();
    void SetViewState(CallerIdViewState state);
    void ShowError(ErrorKind kind);
    void Rebuild(const mdl::callrouting::ICallRoutingManager::Entries& targets);
    void OnActivate(wxActivateEvent& event);
    void OnRefresh(wxCommandEvent& event);
    void OnCallerIdsFetched(mdl::callrouting::RequestStatus status,
                            const mdl::callrouting::OperationResult& result);
    void OnCallerIdSet(mdl::callrouting::RequestStatus status,
                       const mdl::callrouting::OperationResult& result);
    void RequestArguments(std::wstring& domain, std::wstring& user, const wchar_t* domainDefault);

    IOwnPresenceServices& services_;
    mdl::callrouting::ICallRoutingManager* routing_;
    boost::signals2::signal<void(CallerIdDialog*)> closed_;
    IOwnPresenceServices::Connection targetsStatus_, targetsChanged_, setStatus_;
    CallerIdViewState state_ = Empty;
    std::unique_ptr<mdl::AsyncExec> fetchTimer_;
    // Runs out 300000 ms after the last good fetch; a reactivation after that fetches again.
    std::unique_ptr<mdl::AsyncExec> freshness_;
    bool stale_ = false;
    ErrorBar* errorBar_ = nullptr;
    wxBitmapButtonEx* refresh_ = nullptr;
    wxPanel* emptyPanel_ = nullptr;
    wxPanel* listPanel_ = nullptr;
    wxPanel* busyPanel_ = nullptr;
    CallerIdListWindow* list_ = nullptr;
    Throbber* throbber_ = nullptr;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
