#include "presence/calldiversionlistitem.h"

#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "engine/core/iremotesettings.h"
#include "presence/iownpresenceservices.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/listwindow.h"
#include "toolkit/palette.h"

namespace gui {

namespace {

const wxBitmap& Image(const std::wstring& name) {
    return GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
}

}  // namespace

CallDiversionListItem::CallDiversionListItem(IOwnPresenceServices& services, ListWindow* list,
                                             const mdl::diversion::DiversionMapping& mapping)
    : ListItem(list, list, wxVERTICAL, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL,
               "CallDiversionListItem"),
      services_(services),
      mapping_(mapping) {
    SetBackgroundColour(Palette::Current().Surface(L"contactlistitem-bg", wxColour(247, 247, 247)));
    activityIcon_ = new wxStaticBitmap(this, wxID_ANY, wxNullBitmap);
    activityName_ =
        new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, "activityName");
    wxFont font = activityName_->GetFont();
    font.SetPointSize(static_cast<int>(font.GetPointSize() * 1.2));
    activityName_->SetFont(font);
    diversionIcon_ = new wxStaticBitmap(this, wxID_ANY, wxNullBitmap);
    number_ = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0,
                               "diversionNumber");
    auto* first = new wxBoxSizer(wxHORIZONTAL);
    first->Add(activityIcon_, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    first->Add(activityName_, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    auto* second = new wxBoxSizer(wxHORIZONTAL);
    second->Add(diversionIcon_, 0, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    second->Add(number_, 1, wxALL | wxALIGN_CENTER_VERTICAL, 5);
    GetSizer()->Add(first, 0, wxEXPAND);
    GetSizer()->Add(second, 0, wxEXPAND);
    for (wxWindow* child : GetChildren())
        child->Bind(wxEVT_LEFT_UP, &ListItem::NotifyClicked, static_cast<ListItem*>(this));
    Update();
}

void CallDiversionListItem::Update() {
    std::wstring name, icon, statusText;
    int availability = 0;
    if (services_.GetRemoteSettings()->GetActivityInfo(mapping_.GetActivityId(), name, availability,
                                                       icon, statusText, false, false, false,
                                                       false)) {
        activityName_->SetLabel(wxControl::EscapeMnemonics(name));
        const wchar_t* stat = availability == 1   ? L"green_stat.png"
                              : availability == 0 ? L"red_stat.png"
                                                  : L"empty_stat.png";
        activityIcon_->SetBitmap(Image(stat));
    } else {
        activityName_->SetLabel("");
        activityIcon_->SetBitmap(wxNullBitmap);
    }
    if (!mapping_.GetPhoneNumber().empty()) {
        number_->SetLabel(wxControl::EscapeMnemonics(mapping_.GetPhoneNumber()));
        diversionIcon_->SetBitmap(Image(L"diversion.png"));
    } else {
        number_->SetLabel("");
        diversionIcon_->SetBitmap(wxNullBitmap);
    }
    Layout();
}

}  // namespace gui
