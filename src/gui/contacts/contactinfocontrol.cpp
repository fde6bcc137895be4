/*
 * Lays out a contact record as a two-column grid of labels and values in a panel of its own, and
 * reports clicks on number and e-mail labels through two signals. Construction and Reset both end
 * in BuildRows, which picks the rows by mode and, outside Full mode, highlights matched text once
 * the rows exist. The field set, keyed by names such as vCard:Street, decides both which text rows
 * MatchedFields shows and which values are highlighted. The record is held as a plain pointer, so
 * it must stay alive while the control may still read it.
 */
#include "contacts/contactinfocontrol.h"

#include <algorithm>

#include <wx/intl.h>
#include <wx/panel.h>
#include <wx/settings.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <wx/textctrl.h>
#include <boost/signals2/signal.hpp>

#include "engine/core/addressutils.h"
#include "engine/core/contactinfo.h"
#include "engine/core/fieldinfo.h"
#include "engine/core/iphonelabel.h"
#include "engine/core/iphonelabelmanager.h"
#include "engine/core/iremotesettings.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/stringutils.h"
#include "orliskutils/textconversion.h"
#include "sipstack/message/nameaddr.h"
#include "sipstack/message/parseexception.h"
#include "toolkit/guiservices.h"
#include "toolkit/linkbutton.h"
#include "toolkit/pairedtextctrl.h"
#include "toolkit/pairedtextctrlheader.h"
#include "toolkit/statictextex.h"
#include "toolkit/windowfreezer.h"

namespace gui {

namespace {

orlisk::LogChannel g_channel(L"ContactInfoControl");

constexpr int kRowGap = 5;
constexpr int kColumnGap = 4;

wxFont LabelFont() {
    wxFont font = wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT);
    font.SetWeight(wxFONTWEIGHT_BOLD);
    return font;
}

wxFont ValueFont() { return wxSystemSettings::GetFont(wxSYS_DEFAULT_GUI_FONT); }

// GTK measures a label in the plain font it was made with until the bold style has been applied:
// the bold text would be cut where no wider label sets the column (the role row, a search hit's
// matched fields alone).
void FitBoldText(wxStaticText& label) {
    // The larger of the two widths wins, so the column is never narrower than the text as measured
    // here; -1 leaves the height to the control.
    const int text = label.GetTextExtent(label.GetLabel()).x;
    label.SetMinSize(wxSize(std::max(label.GetBestSize().x, text), -1));
}

// The account's name for a phone-label id; the kind's own label when the entry carries none or
// one the account does not know (a label removed on the server still leaves a readable row).
wxString NumberLabel(const mdl::ContactInfo::PhoneEntry& entry, const wxString& kindLabel) {
    if (entry.label.empty()) return kindLabel;
    IGuiServices* services = GetGuiServices();
    // A missing service, a missing manager and an unknown id all end in a null label, so one check
    // below covers the three.
    mdl::labels::IPhoneLabelManager* labels =
        services != nullptr ? services->GetPhoneLabelManager() : nullptr;
    const auto label = labels != nullptr ? labels->FindLabel(entry.label) : nullptr;
    if (!label) return kindLabel;
    return wxString(label->GetName());
}

// The provisioned name of a custom field; else "field N" for the keys that number their
// fields; else the key.
wxString CustomFieldLabel(const std::wstring& key) {
    IGuiServices* services = GetGuiServices();
    const mdl::IRemoteSettings* settings =
        services != nullptr ? services->GetRemoteSettings() : nullptr;
    mdl::FieldInfo info;
    // A provisioned field whose label is empty counts as unnamed and falls through to the names
    // made from the key.
    if (settings != nullptr && settings->GetField(key, info) && !info.label.empty())
        return wxString(info.label);
    const std::size_t field = key.find(L"field");
    // Everything up to and including the first "field" is dropped, the word being five characters
    // long: "field7" gives "field 7", and "orlisk:field12" gives "field 12".
    if (field != std::wstring::npos)
        return wxString::Format(_("field %s"), wxString(key.substr(field + 5)));
    return wxString(key);
}

}  // namespace

// The signals belong to the control, not to its rows, so slots connected once stay connected when
// Reset replaces the panel.
struct ContactInfoControl::Signals {
    boost::signals2::signal<void(const sip::NameAddr&)> callRequested;
    boost::signals2::signal<void(const std::wstring&)> emailRequested;
};

ContactInfoControl::ContactInfoControl(wxWindow* parent, wxSizer* sizer, mdl::ContactInfo* record,
                                       int mode, const wxColour& labelColour,
                                       const wxColour& valueColour, const Fields* fields,
                                       bool showEmail, bool showBusinessNumbers)
    : ContactInfoControl(parent, sizer, record, true, mode, labelColour, valueColour, fields,
                         showEmail, showBusinessNumbers) {}

ContactInfoControl::ContactInfoControl(wxWindow* parent, wxSizer* sizer, mdl::ContactInfo* record,
                                       bool clickableLabels, int mode, const wxColour& labelColour,
                                       const wxColour& valueColour, const Fields* fields,
                                       bool showEmail, bool showBusinessNumbers)
    : signals_(std::make_unique<Signals>()),
      record_(record),
      valueColour_(valueColour),
      labelColour_(labelColour),
      mode_(mode),
      clickableLabels_(clickableLabels) {
    // The set is copied, so the caller's may go away afterwards. It has to be in place before
    // BuildRows, which consults it for each text row.
    if (fields != nullptr) fieldsToShow_ = *fields;
    BuildRows(parent, sizer, showEmail, showBusinessNumbers);
}

// Defined where Signals is a complete type, which destroying an owned Signals requires.
ContactInfoControl::~ContactInfoControl() = default;

// Replaces the shown record by tearing down the panel and building a new one. Whether labels are
// clickable is not a parameter here: it stays as constructed. A null `record` leaves the control
// without a panel until a later Reset supplies one.
void ContactInfoControl::Reset(wxWindow* parent, wxSizer* sizer, mdl::ContactInfo* record, int mode,
                               const wxColour& labelColour, const wxColour& valueColour,
                               const Fields* fields, bool showEmail, bool showBusinessNumbers) {
    // Lives until the function returns, so it spans both the teardown and the rebuild.
    WindowFreezer freezer(parent);
    if (panel_ != nullptr) {
        sizer->Detach(panel_);
        // The role link and label and every row control are children of the panel and go with it,
        // as does the sizer tree set on it. That is why the pointers to them are cleared here as
        // well.
        panel_->Destroy();
        panel_ = nullptr;
        roleLink_ = nullptr;
        roleLabel_ = nullptr;
        labelsAndValues_.clear();
    }
    // The old entries point at destroyed controls; ApplyHighlights would walk over them if they
    // stayed until the rebuild.
    highlightTargets_.clear();
    record_ = record;
    mode_ = mode;
    // In Full mode, or with a null `fields`, the previous set is kept. Full mode never reads it,
    // while the other modes then go on using it.
    if (mode_ != Full && fields != nullptr) fieldsToShow_ = *fields;
    labelColour_ = labelColour;
    valueColour_ = valueColour;
    BuildRows(parent, sizer, showEmail, showBusinessNumbers);
}

// Creates the panel, fills the grid row by row and adds the panel to the caller's sizer. The order
// of the calls is the order on screen: numbers, e-mail, faxes, company, department, custom fields,
// address. With no record it creates nothing, so the other methods have to allow for a null
// panel_.
void ContactInfoControl::BuildRows(wxWindow* parent, wxSizer* sizer, bool showEmail,
                                   bool showBusinessNumbers) {
    if (record_ == nullptr) return;
    outerSizer_ = new wxBoxSizer(wxVERTICAL);
    panel_ = new wxPanel(parent, wxID_ANY, wxDefaultPosition, wxDefaultSize,
                         wxTAB_TRAVERSAL | wxBORDER_NONE, "panel");
    // The colour is copied once; a later change of the parent's background reaches the rows
    // through SetRowsBackgroundColour.
    panel_->SetBackgroundColour(parent->GetBackgroundColour());
    panel_->SetSizer(outerSizer_);
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    grid_ = new wxFlexGridSizer(2, kRowGap, kColumnGap);
    // Column 1 holds the values and takes the spare width, while the labels in column 0 stay as
    // wide as the widest of them.
    if (!grid_->IsColGrowable(1)) grid_->AddGrowableCol(1, 1);

    // MatchedFields has neither numbers nor e-mail nor faxes, just the text rows whose key is in
    // the field set.
    if (mode_ != MatchedFields) {
        AddNumberRows(showBusinessNumbers);
        if (showEmail && !record_->email.empty()) AddEmailRow();
    }
    if (mode_ == Full) AddFaxRows();
    AddTextRow(_("company"), record_->company, L"vCard:Orgname");
    AddTextRow(_("department"), record_->department, L"vCard:Orgunit");
    AddCustomFieldRows();
    AddAddressRows();

    row->Add(grid_, 1, wxEXPAND, 0);
    outerSizer_->Add(row, 1, wxEXPAND | wxTOP, 4);
    sizer->Add(panel_, 1, wxEXPAND | wxRIGHT | wxBOTTOM, 5);
    // Runs last because it needs the controls that the row methods entered in highlightTargets_.
    if (mode_ != Full) ApplyHighlights();
}

void ContactInfoControl::AddNumberRows(bool showBusinessNumbers) {
    // A null list marks a kind to be left out; only the business numbers can be switched off this
    // way. The order here is the order of the rows.
    const std::pair<const std::vector<mdl::ContactInfo::PhoneEntry>*, wxString> kinds[] = {
        {showBusinessNumbers ? &record_->workNumbers : nullptr, _("business")},
        {&record_->homeNumbers, _("home")},
        {&record_->mobileNumbers, _("mobile")},
        {&record_->otherNumbers, _("tel")},
    };
    for (const auto& [entries, kindLabel] : kinds) {
        if (entries == nullptr) continue;
        for (const auto& entry : *entries) {
            if (!entry.number.empty()) AddNumberRow(NumberLabel(entry, kindLabel), entry.number);
        }
    }
}

// Adds one header and value pair. The header is always the same kind of control, and
// `clickableLabels_` decides whether it is paired with its value and reacts to clicks.
void ContactInfoControl::AddNumberRow(const wxString& label, const wxString& number) {
    auto* header = new wxPairedTextCtrlHeader(panel_, wxID_ANY, label, wxDefaultPosition,
                                              wxDefaultSize, wxTE_RIGHT, "wxPairedTextCtrlHeader");
    header->SetForegroundColour(labelColour_);
    header->SetFont(LabelFont());
    grid_->Add(header, 0, wxEXPAND, 0);
    // The record's numbers and address are its owner's text.
    auto* value = new wxPairedTextCtrl(panel_, wxID_ANY,
                                       orlisk::NeutraliseBidiControls(number.ToStdWstring()),
                                       wxDefaultPosition, wxDefaultSize, 0, "wxPairedTextCtrl");
    value->SetForegroundColour(valueColour_);
    value->SetFont(ValueFont());
    grid_->Add(value, 0, wxEXPAND | wxRIGHT, 4);
    labelsAndValues_.push_back(header);
    labelsAndValues_.push_back(value);
    header->SetClickable(clickableLabels_);
    if (!clickableLabels_) return;
    wxPairedTextCtrlBase::Pair(header, value);
    // The handler holds its own copy of the number as the record has it, not the displayed text
    // with its bidi controls neutralised, so the call does not depend on what the value control
    // shows.
    header->ConnectClicked([this, text = number.ToStdWstring()] { RequestCall(text); });
}

void ContactInfoControl::AddEmailRow() {
    auto* header = new wxPairedTextCtrlHeader(panel_, wxID_ANY, _("email"), wxDefaultPosition,
                                              wxDefaultSize, wxTE_RIGHT, "wxPairedTextCtrlHeader");
    header->SetForegroundColour(labelColour_);
    header->SetFont(LabelFont());
    grid_->Add(header, 0, wxEXPAND, 0);
    // Unlike a number the address keeps its own width.
    auto* value =
        new wxPairedTextCtrl(panel_, wxID_ANY, orlisk::NeutraliseBidiControls(record_->email),
                             wxDefaultPosition, wxDefaultSize, 0, "wxPairedTextCtrl");
    value->SetForegroundColour(valueColour_);
    value->SetFont(ValueFont());
    grid_->Add(value, 0, 0, 0);
    labelsAndValues_.push_back(header);
    labelsAndValues_.push_back(value);
    header->SetClickable(clickableLabels_);
    if (!clickableLabels_) return;
    wxPairedTextCtrlBase::Pair(header, value);
    // Unlike the number handler this one copies nothing: the address is read from the record at
    // the click.
    header->ConnectClicked([this] { OnEmailClicked(); });
}

// Faxes use plain static labels, so they are never clickable, whatever clickableLabels_ says. The
// switch for business numbers does not affect the business fax rows.
void ContactInfoControl::AddFaxRows() {
    const std::pair<const std::vector<mdl::ContactInfo::PhoneEntry>*, wxString> kinds[] = {
        {&record_->workFaxNumbers, _("business fax")},
        {&record_->homeFaxNumbers, _("home fax")},
        {&record_->otherFaxNumbers, _("other fax")},
    };
    for (const auto& [entries, kindLabel] : kinds) {
        for (const auto& entry : *entries) {
            if (entry.number.empty()) continue;
            wxStaticText* label = MakeLabel(NumberLabel(entry, kindLabel));
            grid_->Add(label, 0, wxEXPAND, 0);
            wxStaticTextEx* value = MakeValue(entry.number);
            grid_->Add(value, 1, wxEXPAND, 0);
            labelsAndValues_.push_back(label);
            labelsAndValues_.push_back(value);
        }
    }
}

wxStaticText* ContactInfoControl::MakeLabel(const wxString& text) {
    auto* label = new wxStaticText(panel_, wxID_ANY, text, wxDefaultPosition, wxDefaultSize,
                                   wxALIGN_RIGHT, "staticText");
    label->SetForegroundColour(labelColour_);
    label->SetFont(LabelFont());
    FitBoldText(*label);
    return label;
}

wxStaticTextEx* ContactInfoControl::MakeValue(const wxString& text) {
    auto* value = new wxStaticTextEx(panel_, wxID_ANY, text, wxDefaultPosition, wxDefaultSize, 0,
                                     "staticTextEx");
    value->SetForegroundColour(valueColour_);
    value->SetFont(ValueFont());
    return value;
}

// Only MatchedFields filters. An empty field set in that mode therefore hides every text row,
// while the other modes show each non-empty one.
bool ContactInfoControl::ShowsField(const std::wstring& fieldKey) const {
    return mode_ != MatchedFields || fieldsToShow_.contains(fieldKey);
}

void ContactInfoControl::AddTextRow(const wxString& label, const wxString& value,
                                    const std::wstring& fieldKey) {
    if (value.empty() || !ShowsField(fieldKey)) return;
    grid_->Add(MakeLabel(label), 0, wxEXPAND, 0);
    wxStaticTextEx* text = MakeValue(value);
    grid_->Add(text, 1, wxEXPAND, 0);
    // Only a matched field is remembered for highlighting. Should two rows share a key, the later
    // control replaces the earlier one in the map.
    if (mode_ != Full && fieldsToShow_.contains(fieldKey)) highlightTargets_[fieldKey] = text;
}

void ContactInfoControl::AddCustomFieldRows() {
    for (const auto& field : record_->fields) {
        if (field.id.empty()) continue;
        // The field set uses prefixed keys, so an id of "field3" is looked up as "orlisk:field3",
        // while an id that already contains the prefix is used unchanged. The label is still made
        // from the id as the record has it.
        const std::wstring fieldKey =
            field.id.find(L"orlisk:") != std::wstring::npos ? field.id : L"orlisk:" + field.id;
        AddTextRow(CustomFieldLabel(field.id), field.value, fieldKey);
    }
}

// Each address part is a row of its own with its own key, so a search hit can show and highlight
// the street alone.
void ContactInfoControl::AddAddressRows() {
    const std::pair<const std::wstring*, const wchar_t*> parts[] = {
        {&record_->postOfficeBox, L"vCard:Pobox"}, {&record_->street, L"vCard:Street"},
        {&record_->region, L"vCard:Region"},       {&record_->postalCode, L"vCard:Pcode"},
        {&record_->locality, L"vCard:Locality"},   {&record_->country, L"vCard:Country"},
    };
    bool first = true;
    for (const auto& [text, fieldKey] : parts) {
        if (text->empty() || !ShowsField(fieldKey)) continue;
        // Only the first part shown carries the "address" label. With just a street and a locality
        // the rows are "address" and the street, then an empty cell and the locality. The empty
        // cell is needed because the grid fills by position: without it the locality would land in
        // the label column.
        if (first) {
            grid_->Add(MakeLabel(_("address")), 0, wxEXPAND, 0);
        } else {
            grid_->Add(new wxStaticText(panel_, wxID_ANY, wxEmptyString, wxDefaultPosition,
                                        wxDefaultSize, 0, "staticText"),
                       0, 0, 0);
        }
        first = false;
        wxStaticTextEx* value = MakeValue(*text);
        grid_->Add(value, 1, wxEXPAND, 0);
        if (mode_ != Full && fieldsToShow_.contains(fieldKey)) highlightTargets_[fieldKey] = value;
    }
}

// Turns the text of a number into an address and emits callRequested. Without settings, or when
// the text cannot be parsed, it logs the reason and emits nothing, so slots run only with a target
// that was normalised.
void ContactInfoControl::RequestCall(const std::wstring& number) {
    IGuiServices* services = GetGuiServices();
    const mdl::IRemoteSettings* settings =
        services != nullptr ? services->GetRemoteSettings() : nullptr;
    if (settings == nullptr) {
        ORLISK_LOG(g_channel, orlisk::sev::info)
            << L"ContactInfoControl::RequestCall: no account to call " << number << L" from";
        return;
    }
    sip::NameAddr target;
    try {
        // Parsing signals failure by throwing; catching it here keeps the exception out of the
        // click handler that called this method.
        mdl::NormalizeContactUri(settings->GetDomain(L""), number, target);
    } catch (const sip::ParseException& error) {
        ORLISK_LOG(g_channel, orlisk::sev::info)
            << L"ContactInfoControl::RequestCall: cannot call " << number << L": "
            << orlisk::Utf8ToWideString(error.what());
        return;
    }
    signals_->callRequested(target);
}

void ContactInfoControl::OnEmailClicked() {
    // Reset may have left the control without a record.
    if (record_ == nullptr) return;
    signals_->emailRequested(record_->email);
}

// Applies the match ranges of each remembered control. The ranges come from the field set, so both
// maps must use the same keys.
void ContactInfoControl::ApplyHighlights() {
    for (const auto& [key, control] : highlightTargets_) {
        const auto field = fieldsToShow_.find(key);
        if (field == fieldsToShow_.end() || control == nullptr) continue;
        std::vector<mdl::PidfField::Range> ranges;
        field->second.GetRanges(ranges);
        bool first = true;
        for (const auto& [from, to] : ranges) {
            // An inverted range is skipped before `first` is cleared, so the flag goes with the
            // first range actually applied: of (4, 2), (0, 3), (5, 6) it is true for (0, 3) and
            // false for (5, 6).
            if (to < from) continue;
            control->SetHighlight(true, from, to, first);
            first = false;
        }
    }
}

// Puts a role row on top of the grid and returns its link for the caller to fill. A second call
// returns the existing link, and without a panel the result is null, which callers must expect.
LinkButton* ContactInfoControl::AddRoleRow() {
    if (roleLink_ != nullptr || panel_ == nullptr) return roleLink_;
    roleLink_ = new LinkButton(panel_, wxEmptyString, wxBORDER_NONE);
    roleLink_->SetForegroundColour(valueColour_);
    roleLink_->SetNormalColour(valueColour_);
    roleLink_->SetBackgroundColour(panel_->GetBackgroundColour());
    // Both controls are inserted at position 0, the link first and the label second, which leaves
    // the label in column 0 and the link in column 1. Inserting exactly two cells also keeps the
    // rows below aligned.
    grid_->Insert(0, roleLink_, 1, wxEXPAND, 0);
    roleLabel_ = new wxStaticText(panel_, wxID_ANY, _("role"), wxDefaultPosition, wxDefaultSize, 0,
                                  "staticText");
    roleLabel_->SetForegroundColour(labelColour_);
    roleLabel_->SetFont(LabelFont());
    FitBoldText(*roleLabel_);
    grid_->Insert(0, roleLabel_, 0, wxALIGN_CENTER_VERTICAL | wxALIGN_RIGHT, 0);
    grid_->Layout();
    return roleLink_;
}

void ContactInfoControl::RemoveRoleRow() {
    if (roleLink_ == nullptr) return;
    // A destroyed window leaves its sizer, so the grid loses both cells of the row. Destroying
    // only one of them would shift every following cell into the other column.
    roleLink_->Destroy();
    roleLabel_->Destroy();
    roleLink_ = nullptr;
    roleLabel_ = nullptr;
    // The panel lays itself out again so that the remaining rows move up.
    if (panel_ != nullptr) panel_->Layout();
}

void ContactInfoControl::SetRowsBackgroundColour(const wxColour& colour) {
    // The list holds the labels and values of the number, e-mail and fax rows; the panel behind
    // them is recoloured separately below.
    for (wxWindow* window : labelsAndValues_) {
        window->SetBackgroundColour(colour);
        window->Refresh();
    }
    if (panel_ != nullptr) {
        panel_->SetBackgroundColour(colour);
        panel_->Refresh();
    }
}

// The returned connection lets a caller disconnect early; ignoring it leaves the slot connected
// for the life of the control.
boost::signals2::connection ContactInfoControl::ConnectCallRequested(
    const std::function<void(const sip::NameAddr&)>& slot) {
    return signals_->callRequested.connect(slot);
}

boost::signals2::connection ContactInfoControl::ConnectEmailRequested(
    const std::function<void(const std::wstring&)>& slot) {
    return signals_->emailRequested.connect(slot);
}

}  // namespace gui
