#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <wx/colour.h>
#include <wx/event.h>
#include <boost/signals2/connection.hpp>

#include "sip_manager/bodies/pidffield.h"

class wxBoxSizer;
class wxFlexGridSizer;
class wxPanel;
class wxSizer;
class wxStaticText;
class wxStaticTextEx;
class wxWindow;

namespace mdl {
struct ContactInfo;
}

namespace sip {
class NameAddr;
}

namespace gui {

class LinkButton;

// The label-and-value grid of one contact record: numbers by kind, e-mail, faxes, company,
// department, custom fields and the postal address, optionally with a role row on top, and the
// parts of a search match highlighted. It creates one panel inside the parent it is given; the
// rows belong to that parent and die with it, not with this object. Clicking a number's or the
// e-mail's label is only reported by signal: the owner decides whether to call or write. Held by
// its owner through a shared pointer; GUI thread only.
class ContactInfoControl : public wxEvtHandler {
public:
    enum Mode {
        MatchedFields = 0,  // only the matched company, department, custom and address fields
        Summary = 1,        // everything but the faxes
        Full = 2,           // everything, no highlighting
    };
    // Field key ("vCard:Orgname", "orlisk:field3") to the parts of it a search matched.
    using Fields = std::map<std::wstring, mdl::PidfField>;

    // Clickable labels. `record` and `fields` may be null; the record must outlive the rows,
    // the map is copied.
    ContactInfoControl(wxWindow* parent, wxSizer* sizer, mdl::ContactInfo* record, int mode,
                       const wxColour& labelColour, const wxColour& valueColour,
                       const Fields* fields, bool showEmail, bool showBusinessNumbers);
    ContactInfoControl(wxWindow* parent, wxSizer* sizer, mdl::ContactInfo* record,
                       bool clickableLabels, int mode, const wxColour& labelColour,
                       const wxColour& valueColour, const Fields* fields, bool showEmail,
                       bool showBusinessNumbers);
    ~ContactInfoControl() override;
    ContactInfoControl(const ContactInfoControl&) = delete;
    ContactInfoControl& operator=(const ContactInfoControl&) = delete;

    // Replaces every row by those of `record`; connections to the signals survive. In modes 0
    // and 1 a given map replaces the stored one; otherwise the stored one stays.
    void Reset(wxWindow* parent, wxSizer* sizer, mdl::ContactInfo* record, int mode,
               const wxColour& labelColour, const wxColour& valueColour, const Fields* fields,
               bool showEmail, bool showBusinessNumbers);

    // The role row's link, made as the first row on the first call; the owner sets its text.
    LinkButton* AddRoleRow();
    void RemoveRoleRow();
    // Recolours the number, e-mail and fax rows and the panel.
    void SetRowsBackgroundColour(const wxColour& colour);
    int GetMode() const { return mode_; }
    // The panel holding the rows; null when no record was given.
    wxPanel* GetPanel() const { return panel_; }

    boost::signals2::connection ConnectCallRequested(
        const std::function<void(const sip::NameAddr&)>& slot);
    boost::signals2::connection ConnectEmailRequested(
        const std::function<void(const std::wstring&)>& slot);

private:
    struct Signals;

    void BuildRows(wxWindow* parent, wxSizer* sizer, bool showEmail, bool showBusinessNumbers);
    void AddNumberRows(bool showBusinessNumbers);
    void AddNumberRow(const wxString& label, const wxString& number);
    void AddEmailRow();
    void AddFaxRows();
    // A label and a plain value; the value becomes the highlight target of `fieldKey` when one
    // is given.
    void AddTextRow(const wxString& label, const wxString& value, const std::wstring& fieldKey);
    void AddCustomFieldRows();
    void AddAddressRows();
    wxStaticText* MakeLabel(const wxString& text);
    wxStaticTextEx* MakeValue(const wxString& text);
    // Whether a text row with this field key belongs in the current mode.
    bool ShowsField(const std::wstring& fieldKey) const;
    void RequestCall(const std::wstring& number);
    void OnEmailClicked();
    void ApplyHighlights();

    std::unique_ptr<Signals> signals_;
    mdl::ContactInfo* record_ = nullptr;
    wxColour valueColour_;
    wxColour labelColour_;
    wxBoxSizer* outerSizer_ = nullptr;
    wxFlexGridSizer* grid_ = nullptr;
    wxPanel* panel_ = nullptr;
    LinkButton* roleLink_ = nullptr;
    wxStaticText* roleLabel_ = nullptr;
    int mode_ = Full;
    std::map<std::wstring, wxStaticTextEx*> highlightTargets_;
    Fields fieldsToShow_;
    std::vector<wxWindow*> labelsAndValues_;
    bool clickableLabels_ = true;
};

}  // namespace gui
