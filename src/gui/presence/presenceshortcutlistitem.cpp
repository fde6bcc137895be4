/*
 * Builds one list row from an icon, two texts and a warning image, and fills it from the shared
 * shortcut. The constructor creates the controls empty and leaves the filling to UpdateContent,
 * which can run again whenever the shortcut has changed. The activities in the remote settings
 * decide both the wording and the warning. The text getters read back what the controls show, not
 * the shortcut.
 */
#include "presence/presenceshortcutlistitem.h"

#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "engine/core/iremotesettings.h"
#include "presence/iownpresenceservices.h"
#include "presence/shortcuttexts.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/listwindow.h"
#include "toolkit/palette.h"

namespace gui {

namespace {

const wxBitmap& Image(const std::wstring& name) {
    return GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
}

// `window` in a box of its own with 5 pixels around it, centred vertically.
wxSizer* Boxed(wxWindow* window) {
    auto* box = new wxBoxSizer(wxVERTICAL);
    box->AddStretchSpacer();
    box->Add(window, 0, wxALL, 5);
    box->AddStretchSpacer();
    return box;
}

}  // namespace

PresenceShortcutListItem::PresenceShortcutListItem(
    IOwnPresenceServices& services, ListWindow* list,
    std::shared_ptr<mdl::presence::IShortcut> shortcut)
    : ListItem(list, list, wxHORIZONTAL, wxID_ANY, wxDefaultPosition, wxDefaultSize,
               wxTAB_TRAVERSAL, "PresenceShortcutListItem"),
      services_(services),
      shortcut_(std::move(shortcut)) {
    SetBackgroundColour(Palette::Current().Surface(L"contactlistitem-bg", wxColour(247, 247, 247)));
    icon_ = new wxStaticBitmap(this, wxID_ANY, wxNullBitmap);
    title_ = new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, "title");
    wxFont font = title_->GetFont();
    // The cast cuts the fraction off: 9 points become 10.8 and then 10.
    font.SetPointSize(static_cast<int>(font.GetPointSize() * 1.2));
    title_->SetFont(font);
    description_ =
        new wxStaticText(this, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, "description");
    warning_ = new wxStaticBitmap(this, wxID_ANY, wxNullBitmap, wxDefaultPosition, wxDefaultSize, 0,
                                  "warning");
    auto* texts = new wxBoxSizer(wxVERTICAL);
    texts->Add(title_, 0, wxEXPAND | wxTOP, 5);
    texts->Add(description_, 1, wxEXPAND | wxBOTTOM, 5);
    GetSizer()->Add(Boxed(icon_), 0, wxEXPAND);
    GetSizer()->Add(texts, 1, wxEXPAND);
    GetSizer()->Add(Boxed(warning_), 0, wxEXPAND);
    // Mouse events do not travel from a child window to its parent, so each child passes its
    // clicks on itself. The loop must follow the creation of the children, or a later one would
    // swallow clicks.
    for (wxWindow* child : GetChildren())
        child->Bind(wxEVT_LEFT_UP, &ListItem::NotifyClicked, static_cast<ListItem*>(this));
    UpdateContent();
}

// Needs an exact match of the id. The list is fetched on each call, so a row picks up changed
// activities at its next UpdateContent.
bool PresenceShortcutListItem::IsActivityValid(const std::wstring& activityId) const {
    for (const auto& activity : services_.GetRemoteSettings()->GetActivities())
        if (activity.id == activityId) return true;
    return false;
}

void PresenceShortcutListItem::UpdateContent() {
    const std::wstring name = shortcut_->GetName();
    // Shown literally: an "&" in a name is no mnemonic.
    title_->SetLabel(
        wxControl::EscapeMnemonics(name.empty() ? wxGetTranslation("Unnamed shortcut") : name));
    const bool valid = IsActivityValid(shortcut_->GetActivityId());
    std::wstring duration;
    // False means there is no duration text to show, which leaves the description empty in both
    // branches below.
    const bool timed = GetShortcutDurationText(shortcut_->GetDurationType(),
                                               shortcut_->GetDurationMinutes(), duration, true);
    std::wstring description;
    if (valid) {
        std::wstring activity, icon, statusText;
        int availability = 0;
        // A valid activity is shown with its duration or not at all: texts A and B give "A, B",
        // and a failed lookup gives an empty line. The lookup also fills the availability, icon
        // and status text, which the row does not use. An activity no longer valid has no name to
        // show, so the duration stands alone.
        if (timed && services_.GetRemoteSettings()->GetActivityInfo(
                         shortcut_->GetActivityId(), activity, availability, icon, statusText,
                         false, false, false, false))
            description = activity + L", " + duration;
    } else if (timed) {
        description = duration;
    }
    description_->SetLabel(wxControl::EscapeMnemonics(description));
    icon_->SetBitmap(Image(GetShortcutIconFileName(shortcut_->GetImageId(), true)));
    if (valid) {
        // The row is reused, so a warning from an earlier call has to be taken away once the
        // activity is valid again. The tooltip goes too, because GetWarning reads it.
        warning_->SetBitmap(wxNullBitmap);
        warning_->UnsetToolTip();
    } else {
        warning_->SetBitmap(Image(L"ziruder_exclamation.png"));
        warning_->SetToolTip(
            wxGetTranslation("Activity no longer valid. Please update the shortcut."));
    }
    // New labels and bitmaps can differ in size from the old ones, so the sizers must place them
    // again.
    Layout();
}

std::wstring PresenceShortcutListItem::GetTitle() const {
    // Undoes the escaping from UpdateContent: "R&D" is held as "R&&D" and comes back as "R&D". An
    // unnamed shortcut returns the translated placeholder, not an empty string.
    return wxControl::RemoveMnemonics(title_->GetLabel()).ToStdWstring();
}

std::wstring PresenceShortcutListItem::GetDescription() const {
    return wxControl::RemoveMnemonics(description_->GetLabel()).ToStdWstring();
}

std::wstring PresenceShortcutListItem::GetWarning() const {
    return warning_->GetToolTipText().ToStdWstring();
}

}  // namespace gui
