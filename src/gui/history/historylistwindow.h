#pragma once

#include <functional>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "engine/core/icontactsearch.h"
#include "engine/history/logevent.h"
#include "history/calllogservices.h"
#include "toolkit/virtuallistwindow.h"

namespace mdl {
class AsyncExec;
class UserAccountEvent;
}  // namespace mdl

namespace gui {

class ContactLookupQueue;
class HistoryEntry;
class HistoryListItem;

// The call log's list: one entry per event of the account's call event log, newest call first,
// calls without a time last, filtered by event type and by the search text, in a virtual list so
// that a log of thousands of calls costs only the row windows in view. It holds entries only
// while active (its tab selected): activating makes them, downloads the whole log and polls for
// news at the provisioned call-log interval; deactivating removes them and marks the log read.
// The numbers of the calls shown are looked up in the local contacts one at a time. A child
// window of the call-log panel; GUI thread only.
class HistoryListWindow : public VirtualListWindow {
public:
    using Results = mdl::IContactSearch::Results;

    static constexpr int kDefaultRefreshMs = 10000;

    HistoryListWindow(wxWindow* parent, const CallLogServices& services, wxWindowID id = wxID_ANY,
                      const wxPoint& position = wxDefaultPosition,
                      const wxSize& size = wxDefaultSize, long style = 0,
                      const wxString& name = "HistoryListWindow");
    ~HistoryListWindow() override;

    void Activate();
    void Deactivate();
    bool IsActive() const { return active_; }

    void AddCallType(const std::wstring& type);
    void RemoveCallType(const std::wstring& type);
    const std::vector<std::wstring>& GetCallTypes() const { return callTypes_; }
    // Shows the calls whose names match the words of the text, and, for a text that reads as a
    // phone number, the calls with that number however either is written; all for no words.
    void SetSearchText(const std::wstring& text);
    void FocusFirstVisibleItem();

    // The calls the filters show, in list order.
    std::vector<HistoryEntry*> GetShownCalls() const;
    // The row window showing the call; none while it is out of view.
    HistoryListItem* GetRow(const HistoryEntry* call) const;
    const CallLogServices& GetServices() const { return services_; }
    // The first time a call shows, its number is looked up in the local contacts; its row shows
    // the name found.
    void LookUp(HistoryEntry& call);

    // Later time key first; among equal keys the later event of the log (the greater id).
    static bool CompareItems(const ListEntry* a, const ListEntry* b);

protected:
    VirtualListItem* CreateRowWindow() override;

private:
    void OnLogEventsAdded(std::list<mdl::LogEvent> events);
    void OnLogEventsRemoved(const std::list<mdl::LogEvent>& events);
    void OnPollTimer();
    void OnUserAccountEvent(const std::shared_ptr<mdl::UserAccountEvent>& event);
    void ApplyFilter();
    bool Passes(const HistoryEntry& call) const;

    CallLogServices services_;
    mdl::IEventLogManager& eventLog_;
    std::unique_ptr<mdl::AsyncExec> pollTimer_;
    std::unique_ptr<ContactLookupQueue> lookups_;
    // Every entry, shown or not (owned by the list's model). Opening thousands of calls costs a
    // pointer each here; the rare removals look them up by a pass over all.
    std::vector<HistoryEntry*> calls_;
    std::vector<std::wstring> callTypes_;
    std::vector<std::wstring> searchWords_;
    std::wstring searchNumber_;  // cleaned for dialling, without a leading "+"
    bool active_ = false;
    std::vector<boost::signals2::scoped_connection> connections_;
    std::shared_ptr<boost::signals2::scoped_connection> accountConnection_;
};

}  // namespace gui
