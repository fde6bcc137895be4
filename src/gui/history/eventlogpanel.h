#pragma once

#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "history/calllogservices.h"
#include "toolkit/abstractpanel.h"
#include "toolkit/menucontent.h"

class wxStaticBitmap;

namespace gui {

class HistoryListWindow;
class LinkButton;

// The call-log tab's content: a header with the call-type icon, the call-type link with its
// menu and the "Clear log" link, a line, and the call-log list below. Both links stay disabled
// while the log is empty. Made by the call-log tab as its child; GUI thread only.
class EventLogPanel : public AbstractPanel {
public:
    enum LogCallType { ALL_CALLS = 0, MISSED_CALLS = 1, INCOMING_CALLS = 2, OUTBOUND_CALLS = 3 };

    EventLogPanel(wxWindow* parent, const CallLogServices& services);
    ~EventLogPanel() override;
    EventLogPanel(const EventLogPanel&) = delete;
    EventLogPanel& operator=(const EventLogPanel&) = delete;

    void Start();
    void Stop();
    void FocusList();
    // Shows the calls whose names match the words of the text, or whose number is the text's
    // number however either is written; all calls for no words.
    void OnSearch(const std::wstring& text);
    void SetCallType(LogCallType type);
    LogCallType GetCallType() const { return callType_; }

    HistoryListWindow* GetList() const { return list_; }
    LinkButton* GetFilterLink() const { return filterLink_; }
    LinkButton* GetClearLink() const { return clearLink_; }
    // The header icon's image name.
    const std::wstring& GetHeaderIconName() const { return headerIconName_; }

    std::vector<MenuContent> GetFilterMenu() const;
    void OnFilterMenuItemSelected(int index, const std::wstring& text);
    void OnClearLogClicked();

private:
    void CreateControls();
    void OnEventLogChanged();

    CallLogServices services_;
    wxStaticBitmap* headerIcon_ = nullptr;
    std::wstring headerIconName_;
    LinkButton* clearLink_ = nullptr;
    LinkButton* filterLink_ = nullptr;
    HistoryListWindow* list_ = nullptr;
    LogCallType callType_ = ALL_CALLS;
    std::vector<boost::signals2::scoped_connection> connections_;
};

}  // namespace gui
