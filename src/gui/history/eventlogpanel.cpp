/*
 * Lays out the call-log header above its list and turns the chosen call type into the list's
 * filter. One table, kLooks, supplies the menu entries, the filter, the link's label and the
 * header icon, so a menu pick is an index into it that leads to SetCallType. The event-log service
 * reports additions and removals, and each report re-evaluates whether the two links are enabled.
 */
#include "history/eventlogpanel.h"

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/statline.h>

#include "engine/history/ieventlogmanager.h"
#include "history/historylistwindow.h"
#include "orliskutils/logstatement.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/linkbutton.h"
#include "toolkit/palette.h"

namespace gui {

namespace {

orlisk::LogChannel g_eventLogPanelChannel(L"gui");

// What each call type shows: the event types it keeps, its label and icon.
struct CallTypeLook {
    EventLogPanel::LogCallType type;
    const wchar_t* eventType;  // none: every type
    // Only marked for translation here; wxGetTranslation looks it up when it is shown.
    const char* label;
    const wchar_t* icon;
};

// The row order is the menu order and differs from the enum values: index 2 is OUTBOUND_CALLS,
// whose value is 3. Convert an index through this table, never by a cast.
const CallTypeLook kLooks[] = {
    {EventLogPanel::ALL_CALLS, nullptr, wxTRANSLATE("All calls"), L"log_tab.png"},
    {EventLogPanel::MISSED_CALLS, L"missed", wxTRANSLATE("Missed calls"),
     L"call_log_missed_small.png"},
    {EventLogPanel::OUTBOUND_CALLS, L"outgoing", wxTRANSLATE("Outbound calls"),
     L"call_log_out_small.png"},
    {EventLogPanel::INCOMING_CALLS, L"incoming", wxTRANSLATE("Incoming calls"),
     L"call_log_in_small.png"},
};

// The types SetCallType takes off the list. An event type added to kLooks must be added here too,
// or it would stay set after another choice.
const wchar_t* const kEventTypes[] = {L"incoming", L"outgoing", L"missed"};

// Returns null for a type without a row, in which case SetCallType leaves the filter unchanged.
const CallTypeLook* LookOf(EventLogPanel::LogCallType type) {
    for (const CallTypeLook& look : kLooks)
        if (look.type == type) return &look;
    return nullptr;
}

const wxBitmap& Image(const std::wstring& name) {
    return GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
}

}  // namespace

// The event-log pointer in the services is used during construction, so it must be set.
EventLogPanel::EventLogPanel(wxWindow* parent, const CallLogServices& services)
    : AbstractPanel(parent, parent->GetSizer(), wxVERTICAL, wxBOTH), services_(services) {
    CreateControls();
}

// The slots capture this, so they are disconnected before the other members go.
EventLogPanel::~EventLogPanel() { connections_.clear(); }

void EventLogPanel::CreateControls() {
    SetBackgroundColour(Palette::Current().Surface(L"history-panel-background", *wxWHITE));
    auto* contentSizer = new wxBoxSizer(wxVERTICAL);
    auto* headerSizer = new wxBoxSizer(wxHORIZONTAL);
    headerIconName_ = L"log_tab.png";
    headerIcon_ = new wxStaticBitmap(this, wxID_ANY, Image(headerIconName_), wxDefaultPosition,
                                     wxDefaultSize, 0, "staticBitmap");
    headerSizer->Add(headerIcon_, 0, wxLEFT | wxTOP | wxBOTTOM | wxALIGN_CENTER_VERTICAL, 10);

    filterLink_ = new LinkButton(this, _("All calls"), wxBORDER_NONE);
    // Changes a copy of the link's own font, so face and size stay as they were.
    wxFont bold = filterLink_->GetFont();
    bold.SetWeight(wxFONTWEIGHT_BOLD);
    filterLink_->SetFont(bold);
    filterLink_->SetNormalColour(GetAppColour(L"history-filter-normal-text", *wxBLUE));
    filterLink_->SetHoverColour(GetAppColour(L"history-filter-hover-text", *wxBLUE));
    // The entries are built when the link asks for them, so their texts are translated at that
    // moment.
    connections_.emplace_back(
        filterLink_->ConnectMenuContentRequest([this] { return GetFilterMenu(); }));
    connections_.emplace_back(filterLink_->ConnectMenuItemSelected(
        [this](int index, const std::wstring& text) { OnFilterMenuItemSelected(index, text); }));
    headerSizer->Add(filterLink_, 1, wxLEFT | wxALIGN_CENTER_VERTICAL, 5);

    clearLink_ = new LinkButton(this, _("Clear log"), wxBORDER_NONE);
    clearLink_->SetToolTip(_("Clear the entire log"));
    clearLink_->SetNormalColour(GetAppColour(L"history-clear-normal-text", *wxBLUE));
    clearLink_->SetHoverColour(GetAppColour(L"history-clear-hover-text", *wxBLUE));
    headerSizer->AddStretchSpacer(1);
    headerSizer->Add(clearLink_, 0, wxALL | wxALIGN_CENTER_VERTICAL, 10);

    contentSizer->Add(headerSizer, 0, wxEXPAND);
    contentSizer->Add(new wxStaticLine(this, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                                       wxLI_HORIZONTAL, "staticLine"),
                      0, wxEXPAND);
    list_ = new HistoryListWindow(this, services_, wxID_ANY, wxDefaultPosition, wxDefaultSize, 0,
                                  "HistoryListWindow");
    contentSizer->Add(list_, 1, wxEXPAND);
    connections_.emplace_back(clearLink_->ConnectClicked([this] { OnClearLogClicked(); }));
    GetMainSizer()->Add(contentSizer, 1, wxEXPAND);
    SetAutoLayout(true);
    Layout();

    // Sets the links' first state. It has to follow the creation of the list, because
    // OnEventLogChanged does nothing while there is none.
    OnEventLogChanged();
    // The slot ignores which events came and reads the service's count again.
    connections_.emplace_back(
        services_.eventLog->ConnectEventsAdded([this](auto) { OnEventLogChanged(); }));
    connections_.emplace_back(
        services_.eventLog->ConnectEventsRemoved([this](auto) { OnEventLogChanged(); }));
}

void EventLogPanel::Start() {
    if (list_ != nullptr) list_->Activate();
}

void EventLogPanel::Stop() {
    if (list_ != nullptr) list_->Deactivate();
}

void EventLogPanel::FocusList() {
    if (list_ != nullptr) list_->FocusFirstVisibleItem();
}

void EventLogPanel::OnSearch(const std::wstring& text) {
    ORLISK_LOG(g_eventLogPanelChannel, orlisk::sev::trace) << L"EventLogPanel::OnSearch " << text;
    if (list_ != nullptr) list_->SetSearchText(text);
}

// Removes the other event types from the list, then adds the wanted one. MISSED_CALLS removes
// "incoming" and "outgoing" and adds "missed"; ALL_CALLS removes all three and adds none, which
// leaves the list without a type restriction.
void EventLogPanel::SetCallType(LogCallType type) {
    const CallTypeLook* look = LookOf(type);
    if (look != nullptr && list_ != nullptr) {
        callType_ = type;
        for (const wchar_t* eventType : kEventTypes) {
            // The null test must come first, since a null pointer cannot be compared as a string.
            // Building a wstring makes this compare characters, not addresses.
            if (look->eventType == nullptr || std::wstring(eventType) != look->eventType)
                list_->RemoveCallType(eventType);
        }
        if (look->eventType != nullptr) list_->AddCallType(look->eventType);
        filterLink_->SetLabel(wxGetTranslation(look->label));
        headerIconName_ = look->icon;
        headerIcon_->SetBitmap(Image(headerIconName_));
        // The new label and icon may differ in size from the old ones.
        Layout();
    }
    filterLink_->Refresh();
}

// Entries keep the order of kLooks, which OnFilterMenuItemSelected relies on to map an index back
// to a type.
std::vector<MenuContent> EventLogPanel::GetFilterMenu() const {
    std::vector<MenuContent> entries;
    for (const CallTypeLook& look : kLooks)
        entries.push_back(
            {.text = wxGetTranslation(look.label).ToStdWstring(), .image = look.icon});
    return entries;
}

void EventLogPanel::OnFilterMenuItemSelected(int index, const std::wstring&) {
    // The choice goes by index because the text is translated. With four rows, 0 to 3 are accepted
    // and anything else is ignored.
    if (index < 0 || index >= static_cast<int>(std::size(kLooks))) return;
    SetCallType(kLooks[index].type);
}

// Removes every event up to the latest one the service knows, without asking; the rows go when
// the service reports them removed.
void EventLogPanel::OnClearLogClicked() {
    if (list_ != nullptr) services_.eventLog->Update(mdl::IEventLogManager::REMOVE);
}

void EventLogPanel::OnEventLogChanged() {
    if (list_ == nullptr) return;
    // Counts the service's events, not the list's rows, so a call type without matches leaves both
    // links usable while the log holds other calls.
    const bool any = services_.eventLog->GetEventCount() > 0;
    clearLink_->Enable(any);
    filterLink_->Enable(any);
}

}  // namespace gui
