#include "calls/dialcontrolpanel.h"

#include <stdexcept>

#include <wx/intl.h>
#include <wx/sizer.h>

#include "calls/calltypednumber.h"
#include "engine/core/useraccountevent.h"
#include "orliskutils/logstatement.h"
#include "platform/asyncexec.h"
#include "toolkit/textctrlex.h"
#include "views/abstractview.h"
#include "views/tabcontrol.h"
#include "views/tabpage.h"

namespace gui {

namespace {

orlisk::LogChannel g_dialPanelChannel(L"gui");

}  // namespace

wxBEGIN_EVENT_TABLE(DialControlPanel, AbstractPanel)
    EVT_TEXT(DialControlPanel::kFieldId, DialControlPanel::OnTextChanged)
    EVT_TEXT_ENTER(DialControlPanel::kFieldId, DialControlPanel::OnDial)
wxEND_EVENT_TABLE()

DialControlPanel::DialControlPanel(AbstractView* view, AbstractPanel* parent, wxSizer* outer,
                                   Dialing dialing)
    : AbstractPanel(parent, outer, wxVERTICAL, wxHORIZONTAL), view_(view), dialing_(dialing) {
    const wxString hint = wxGetTranslation("Search contact or type number");
    field_ = new TextCtrlEx(this, kFieldId, wxEmptyString, wxDefaultPosition, wxDefaultSize,
                            wxTE_PROCESS_ENTER, wxDefaultValidator, "text", hint);
    field_->SetMaxLength(kMaxLength);
    auto* box = new wxBoxSizer(wxVERTICAL);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->Add(field_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT | wxTOP | wxBOTTOM, 5);
    box->Add(row, 0, wxEXPAND);
    GetMainSizer()->Add(box, 1, wxEXPAND);

    field_->Enable(false);
    IViewServices* services = GetViewServices();
    if (services != nullptr) field_->SetValue(services->GetContactSearchText());
    field_->SetInsertionPointEnd();
    field_->SetFocus();
    if (services != nullptr) {
        OnUserAccountEvent(services->GetLastAccountEvent());
        accountEvents_ = services->ConnectAccountEvent(
            [this](std::shared_ptr<mdl::UserAccountEvent> event) { OnUserAccountEvent(event); });
    }
    if (view_ != nullptr) focusSearch_ = view_->ConnectFocusInput([this] { FocusField(); });
}

DialControlPanel::DialControlPanel(AbstractView* view, AbstractPanel* parent, wxSizer* outer)
    : DialControlPanel(view, parent, outer, Dialing{}) {}

DialControlPanel::~DialControlPanel() {
    searchTimer_.reset();
    focusSearch_.disconnect();
    accountEvents_.reset();
}

void DialControlPanel::SetFocus() {
    if (field_ != nullptr) field_->SetFocus();
}

void DialControlPanel::ClearText() {
    if (field_ != nullptr) field_->Clear();
}

boost::signals2::connection DialControlPanel::ConnectDownArrow(const std::function<void()>& slot) {
    return field_->ConnectDownKey(slot);
}

TabPage* DialControlPanel::CurrentPage() const {
    TabControl* tabs = view_ != nullptr ? view_->GetTabControl() : nullptr;
    return tabs != nullptr ? tabs->GetCurrentTabPage() : nullptr;
}

void DialControlPanel::OnTextChanged(wxCommandEvent&) {
    const std::wstring text = field_->GetValue().ToStdWstring();
    ORLISK_LOG(g_dialPanelChannel, orlisk::sev::info)
        << L"DialControlPanel::OnTextChanged " << text;
    try {
        if (view_ != nullptr && view_->GetTabControl() != nullptr) {
            if (CurrentPage() != nullptr)
                searchTimer_ = std::make_unique<mdl::AsyncExec>([this] { OnSearchTimer(); },
                                                                kSearchDelayMs, true);
            else
                searchTimer_.reset();
        } else if (view_ != nullptr) {
            if (IViewServices* services = GetViewServices()) services->SearchContacts(text);
        }
    } catch (const std::invalid_argument& error) {
        ORLISK_LOG(g_dialPanelChannel, orlisk::sev::error)
            << L"DialControlPanel::OnTextChanged Exception: " << error.what();
    }
    FocusField();
}

void DialControlPanel::OnSearchTimer() {
    if (TabPage* page = CurrentPage()) page->Search(field_->GetValue().ToStdWstring());
}

void DialControlPanel::OnDial(wxCommandEvent&) {
    IViewServices* services = GetViewServices();
    if (services == nullptr || !services->IsRegistered()) {
        ORLISK_LOG(g_dialPanelChannel, orlisk::sev::info)
            << L"DialControlPanel::OnDial: not registered";
        return;
    }
    TabPage* page = CurrentPage();
    if (page == nullptr) return;
    searchTimer_.reset();
    const std::wstring text = field_->GetValue().ToStdWstring();
    page->Search(text);
    bool acted = page->ActOnEnteredText(text);
    // The user who types a number and presses Return expects a call whatever tab shows.
    if (!acted && !page->CanActOnText(text))
        acted = CallTypedNumber(dialing_.account, dialing_.calls, text);
    if (acted) field_->Clear();
}

void DialControlPanel::OnUserAccountEvent(const std::shared_ptr<mdl::UserAccountEvent>& event) {
    if (event != nullptr && event->type == mdl::UserAccountEvent::kRegistered) {
        field_->Enable(true);
        field_->SetFocus();
        return;
    }
    field_->Enable(false);
    field_->Clear();
}

// GTK selects the whole text of an entry that takes the focus: the field keeps the focus it has,
// or the next key would replace what the user typed.
void DialControlPanel::FocusField() {
    if (field_ != nullptr && field_->AcceptsFocus() && wxWindow::FindFocus() != field_)
        field_->SetFocus();
}

}  // namespace gui
