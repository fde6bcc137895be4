/*
 * Builds the advanced preferences page from the stored settings and hands the user's choices back
 * as key and value pairs. The constructor fills the boxes and the grid below them; CollectSettings
 * later reads the same controls and writes nothing to the store itself. Some boxes depend on the
 * remote settings: two are greyed without the attendant view, and two more are not made at all
 * unless their feature is on, so their pointers must be tested before use. The remote settings are
 * fetched afresh for each of these checks and may be absent.
 */
#include "preferences/advancedsettings.h"

#include <wx/button.h>
#include <wx/choice.h>
#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "chat/infomessagetemplateframe.h"
#include "desktop/calltomanager.h"
#include "engine/core/iremotesettings.h"
#include "engine/settings/iappsettingsmanager.h"
#include "preferences/emailclients.h"
#include "toolkit/accessibility.h"
#include "toolkit/guiservices.h"
#include "toolkit/icheckbox.h"
#include "toolkit/palette.h"

namespace gui {

namespace {

const wchar_t* const kTextColour = L"preference-dialog-static-text";

// The stored form of a box; the constructor reads it back as a number and compares it with 1.
std::wstring Flag(const ICheckBox* box) { return box->GetValue() ? L"1" : L"0"; }

}  // namespace

AdvancedSettings::AdvancedSettings(wxWindow* parent, wxWindowID id,
                                   const PreferenceServices& services)
    : wxOutbarPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE),
      services_(services) {
    const mdl::IAppSettingsManager& store = *services_.settings;
    // Both the function and what it returns may be empty; the page then behaves as if no remote
    // feature were enabled.
    const auto remote = services_.remoteSettings ? services_.remoteSettings() : nullptr;
    auto* column = new wxBoxSizer(wxVERTICAL);
    const auto stored = [&store](const wchar_t* key, int fallback) {
        // Only 1 ticks a box; a stored 0 or 2 leaves it clear, and the fallback counts only when
        // the store has no value to give.
        return store.GetInt(key, fallback) == 1;
    };
    // What the desktop does with the links, not the stored wish: every start makes this program
    // their handler, and another program may have taken them since. Without the desktop
    // integration the stored wish is all there is to show.
    bool handlesLinks = stored(L"/general/handle-callto", 1);
    if (const auto callTo = services_.makeCallTo ? services_.makeCallTo() : nullptr)
        handlesLinks = callTo->IsRegistered();
    handleLinks_ = AddBox(column,
                          _("Let the application handle links of type callto: and tel: in other "
                            "applications"),
                          handlesLinks);
    f8_ = AddBox(column, _("Use F8 to dial the selected number"),
                 stored(L"/general/use-F8-key-to-dial", 0));
    queue_ = AddBox(column, _("Show queue information in standard view"),
                    stored(L"/general/show-queue-in-standard", 0));
    micGain_ = AddBox(column, _("Automatic adjustment of microphone gain"),
                      stored(L"/general/automatic-mic-gain", 1));
    extendedSearch_ = AddBox(column, _("Show extended search information"),
                             stored(L"/general/show-ext-search", 1));
    targetInfo_ = AddBox(column, _("Show target information in attendant view"),
                         stored(L"/general/show-ext-target", 1));
    // Both boxes concern the attendant view, so without it they are cleared and greyed whatever
    // the store says.
    if (!remote || !remote->GetAttendantViewEnabled(false)) {
        for (ICheckBox* box : {extendedSearch_, targetInfo_}) {
            box->SetValue(false);
            box->Enable(false);
        }
    }
    // Otherwise callControl_ gets no box, which CollectSettings checks for; the same holds for
    // kolvexPreview_ below.
    if (IsCtiEnabled())
        callControl_ = AddBox(column, _("Enable monitored calls and call control"),
                              store.IsCallControlEnabled());
    if (IsKolvexPreviewToggleShown())
        kolvexPreview_ = AddBox(column, _("Enable Kolvex preview"), store.IsKolvexPreviewEnabled());
    secondCall_ = AddBox(column, _("Play sound for second incoming call"),
                         stored(L"/general/second-incoming-call-playsound", 1));
    BuildGrid(column);
    SetSizerAndFit(column);
    Layout();
    // The e-mail choice is the lowest control, so its bottom edge is the height of the content: at
    // y 300 and 25 high it gives 325. Positions are known only after the layout above, and
    // BuildGrid must have made the control.
    contentHeight_ = email_->GetPosition().y + email_->GetSize().y;
}

ICheckBox* AdvancedSettings::AddBox(wxSizer* sizer, const wxString& label, bool checked) {
    ICheckBox* box = ICheckBox::Create(this, wxID_ANY, label);
    // The ink is chosen against the box's own background, so the box must exist before its text
    // colour can be asked for.
    box->SetForegroundColour(
        Palette::Current().Ink(kTextColour, *wxBLACK, box->GetBackgroundColour()));
    box->SetValue(checked);
    sizer->Add(box, 0, wxALL, 3);
    return box;
}

// Fills two columns, label and control, 5 pixels apart down and 10 across. It also sets templates_
// and email_, which the constructor and CollectSettings rely on.
void AdvancedSettings::BuildGrid(wxSizer* column) {
    auto* grid = new wxFlexGridSizer(2, 5, 10);
    // Each label names the control beside it for screen readers too.
    const auto row = [this, grid](const wxString& text, wxWindow* control) {
        auto* label = new wxStaticText(this, wxID_ANY, text);
        label->SetForegroundColour(
            Palette::Current().Ink(kTextColour, *wxBLACK, label->GetBackgroundColour()));
        grid->Add(label, 0, wxALIGN_CENTER_VERTICAL);
        grid->Add(control);
        LabelAccessible(*label, *control);
    };
    auto* external = new wxButton(this, wxID_ANY, _("External..."));
    // Greyed when no editor for external applications was supplied; the handler tests for it again
    // before calling.
    external->Enable(static_cast<bool>(services_.editExternalApplications));
    external->Bind(wxEVT_BUTTON, &AdvancedSettings::OnExternalApplications, this);
    row(_("Configure external applications:"), external);
    templates_ = new wxButton(this, wxID_ANY, _("Templates..."));
    templates_->Bind(wxEVT_BUTTON, &AdvancedSettings::OnTemplates, this);
    row(_("Edit call message templates:"), templates_);
    const wxArrayString entries = EmailClientEntries();
    email_ = new wxChoice(this, wxID_ANY, wxDefaultPosition, wxSize(200, -1), entries);
    std::wstring chosen = services_.settings->GetString(L"/general/e-mail-client", L"");
    // With nothing stored the first entry is preselected, so the list of clients must hold at
    // least one.
    if (chosen.empty()) chosen = entries[0].ToStdWstring();
    email_->SetSelection(FindEmailClient(entries, chosen));
    row(_("Email application:"), email_);
    column->Add(grid, 0, wxALL, 5);
}

// Asked anew at each call, so the answer while collecting can differ from the one the page was
// built with.
bool AdvancedSettings::IsCtiEnabled() const {
    const auto remote = services_.remoteSettings ? services_.remoteSettings() : nullptr;
    return remote && remote->IsFeatureEnabled(L"cti");
}

// The toggle needs remote settings, either of the two collaboration features, the service's own
// flag and a Kolvex address that is not empty; if one of these is lacking it stays hidden.
bool AdvancedSettings::IsKolvexPreviewToggleShown() const {
    const auto remote = services_.remoteSettings ? services_.remoteSettings() : nullptr;
    if (!remote) return false;
    if (!remote->IsFeatureEnabled(L"kolvexCollaboration") &&
        !remote->IsFeatureEnabled(L"collaboration"))
        return false;
    return services_.showKolvexPreviewToggle && !remote->GetKolvexUrl().empty();
}

// Gives the box as it stands now, which may differ from both the stored wish and what the desktop
// does.
bool AdvancedSettings::HandlesLinks() const { return handleLinks_->GetValue(); }

void AdvancedSettings::OnExternalApplications(wxCommandEvent&) {
    if (services_.editExternalApplications) services_.editExternalApplications(this);
}

void AdvancedSettings::OnTemplates(wxCommandEvent&) {
    // The editor gets the settings store itself, so templates are not among the pairs
    // CollectSettings returns. It lives on the stack, which is enough because ShowModal returns
    // only once it is closed.
    InfoMessageTemplateFrame editor(this, *services_.settings);
    editor.ShowModal();
}

SettingsPairs AdvancedSettings::CollectSettings() const {
    const int selected = email_->GetSelection();
    SettingsPairs pairs{
        {L"/general/show-queue-in-standard", Flag(queue_)},
        {L"/general/automatic-mic-gain", Flag(micGain_)},
        {L"/general/show-ext-search", Flag(extendedSearch_)},
        {L"/general/show-ext-target", Flag(targetInfo_)},
        {L"/general/e-mail-client",
         selected == wxNOT_FOUND ? std::wstring() : email_->GetString(selected).ToStdWstring()},
        {L"/general/handle-callto", Flag(handleLinks_)},
        {L"/general/use-F8-key-to-dial", Flag(f8_)},
        {L"/general/second-incoming-call-playsound", Flag(secondCall_)},
    };
    // Added only when the box differs from the setting in force: ticked while call control is
    // already enabled adds nothing. The feature is checked again because it may have gone since
    // the box was made.
    if (callControl_ != nullptr && IsCtiEnabled() &&
        callControl_->GetValue() != services_.settings->IsCallControlEnabled())
        pairs.emplace_back(L"/general/enable-call-control_upon_restart", Flag(callControl_));
    // Unlike call control, this pair is added whenever the toggle is available, changed or not.
    if (kolvexPreview_ != nullptr && IsKolvexPreviewToggleShown())
        pairs.emplace_back(L"/general/enable-kolvex-preview_upon_restart", Flag(kolvexPreview_));
    return pairs;
}

}  // namespace gui
