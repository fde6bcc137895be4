#pragma once

#include "preferences/preferenceservices.h"
#include "preferences/settingspairs.h"
#include "toolkit/outbarpanel.h"

class wxButton;
class wxChoice;
class wxCommandEvent;

namespace gui {

class ICheckBox;

// The Options dialog's "Advanced" page: link handling, F8 dialling, view details, microphone
// gain, call control and the collaboration preview (both applied at the next start), the second
// call's sound, the external applications, the call-information templates (their editor stores
// them) and the e-mail application. Stores nothing else itself;
// the dialog collects its pairs at OK and applies the link handling. A child of the dialog; GUI
// thread.
class AdvancedSettings : public wxOutbarPanel {
public:
    AdvancedSettings(wxWindow* parent, wxWindowID id, const PreferenceServices& services);

    SettingsPairs CollectSettings() const;
    bool IsKolvexPreviewToggleShown() const;

    // The link-handling box's value.
    bool HandlesLinks() const;
    // The bottom of the e-mail choice after layout: the height the page needs.
    int GetContentHeight() const { return contentHeight_; }

    // Null where the page has no such box.
    ICheckBox* GetLinkHandlingBox() const { return handleLinks_; }
    ICheckBox* GetCallControlBox() const { return callControl_; }
    ICheckBox* GetKolvexPreviewBox() const { return kolvexPreview_; }
    ICheckBox* GetExtendedSearchBox() const { return extendedSearch_; }
    ICheckBox* GetTargetInfoBox() const { return targetInfo_; }
    wxChoice* GetEmailChoice() const { return email_; }
    wxButton* GetTemplatesButton() const { return templates_; }

private:
    ICheckBox* AddBox(wxSizer* sizer, const wxString& label, bool checked);
    bool IsCtiEnabled() const;
    void BuildGrid(wxSizer* column);
    void OnExternalApplications(wxCommandEvent& event);
    void OnTemplates(wxCommandEvent& event);

    const PreferenceServices& services_;
    ICheckBox* handleLinks_ = nullptr;
    ICheckBox* f8_ = nullptr;
    ICheckBox* queue_ = nullptr;
    ICheckBox* micGain_ = nullptr;
    ICheckBox* extendedSearch_ = nullptr;
    ICheckBox* targetInfo_ = nullptr;
    ICheckBox* callControl_ = nullptr;
    ICheckBox* kolvexPreview_ = nullptr;
    ICheckBox* secondCall_ = nullptr;
    wxButton* templates_ = nullptr;
    wxChoice* email_ = nullptr;
    int contentHeight_ = 0;
};

}  // namespace gui
