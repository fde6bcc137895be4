#pragma once

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "engine/core/icontactsearch.h"
#include "engine/history/logevent.h"
#include "history/calllogservices.h"
#include "toolkit/listwindow.h"

namespace mdl {
class AsyncExec;
class UserAccountEvent;
}  // namespace mdl

namespace gui {

class ContactLookupQueue;
class HistoryListItem;

// The call log's list: one row per event of the account's call event log, newest call first,
// rows without a time last, filtered by event type and by search words. It holds rows only while
// active (its tab selected): activating builds them, downloads the whole log and polls for news
// at the provisioned call-log interval; deactivating removes them and marks the log read. The
// rows' numbers are looked up in the local contacts one at a time. A child window of the
// call-log panel; GUI thread only.
class HistoryListWindow : public ListWindow {
public:
    using Results = mdl::IContactSearch::Results;
    using LookupSlot =
        std::function<void(const std::wstring& number, unsigned total, const Results& contacts)>;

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
    void SetSearchWords(const std::vector<std::wstring>& words);
    // Shows the rows that pass the type filter and match the search words, in list order.
    void UpdateVisibleItems();
    void FocusFirstVisibleItem();

    // The contact found for the number; empty when none was.
    Results GetCachedContact(const std::wstring& number) const;
    // The contacts found for the number go to `slot`; one look-up serves every row asking.
    boost::signals2::connection RequestContactLookup(const std::wstring& number, LookupSlot slot);

    // The rows the filters show, in list order.
    std::vector<HistoryListItem*> GetVisibleRows() const;
    // The row of the event with that id; none when it has none.
    HistoryListItem* FindRow(const std::wstring& eventId) const;
    const CallLogServices& GetServices() const { return services_; }

    // Later time key first; rows of other kinds are not ordered.
    static bool CompareItems(ListItem* a, ListItem* b);

    void AddItemToSizer(ListItem* item) override;
    void PrependItemToSizer(ListItem* item) override;
    void InsertItemToSizer(size_t index, ListItem* item) override;

private:
    struct Entry {
        mdl::LogEvent event;
        HistoryListItem* row;
    };

    void OnLogEventsAdded(std::list<mdl::LogEvent> events);
    void OnLogEventsRemoved(std::list<mdl::LogEvent> events);
    void OnPollTimer();
    void OnUserAccountEvent(const std::shared_ptr<mdl::UserAccountEvent>& event);

    CallLogServices services_;
    mdl::IEventLogManager& eventLog_;
    std::unique_ptr<mdl::AsyncExec> pollTimer_;
    std::unique_ptr<ContactLookupQueue> lookups_;
    std::vector<Entry> entries_;
    std::vector<Entry> shownEntries_;
    std::vector<std::wstring> callTypes_;
    std::vector<std::wstring> searchWords_;
    bool active_ = false;
    std::vector<boost::signals2::scoped_connection> connections_;
    std::shared_ptr<boost::signals2::scoped_connection> accountConnection_;
};

}  // namespace gui
