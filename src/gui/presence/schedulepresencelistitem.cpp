/*
 * Builds one row of the month list: the event's times for a day, its pictures and its texts. The
 * constructor does the whole job in a fixed order: it sets the background, creates the controls,
 * fills them from the event and the remote settings, and lays them out. The texts are filled only
 * there, so a later change of the event does not show until a new row is made. The text getters
 * read the labels back, translations included.
 */
#include "presence/schedulepresencelistitem.h"

#include <wx/intl.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "engine/core/iremotesettings.h"
#include "presence/schedulerules.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/listwindow.h"
#include "toolkit/palette.h"

namespace gui {

namespace {

const wxBitmap& Image(const std::wstring& name) {
    return GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
}

// The control starts without text and belongs to `parent`. A scaled point size is truncated: 9
// points at 1.2 give 10, not 11.
wxStaticText* Text(wxWindow* parent, const char* name, double scale = 1.0) {
    auto* text = new wxStaticText(parent, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, name);
    if (scale != 1.0) {
        wxFont font = text->GetFont();
        font.SetPointSize(static_cast<int>(font.GetPointSize() * scale));
        text->SetFont(font);
    }
    return text;
}

}  // namespace

SchedulePresenceListItem::SchedulePresenceListItem(ListWindow* list,
                                                   std::shared_ptr<mdl::presence::Presence> event,
                                                   const boost::posix_time::ptime& segmentStart,
                                                   const boost::posix_time::ptime& segmentEnd,
                                                   const mdl::IRemoteSettings& settings)
    : ListItem(list, list, wxVERTICAL, wxID_ANY, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL,
               "SchedulePresenceListItem"),
      event_(std::move(event)),
      segmentStart_(segmentStart),
      segmentEnd_(segmentEnd) {
    // BuildLayout picks its grey against this background, so the colour has to be set first.
    SetBackgroundColour(Palette::Current().Surface(L"contactlistitem-bg", wxColour(247, 247, 247)));
    BuildLayout();
    UpdateTexts(settings);
    Layout();
}

void SchedulePresenceListItem::BuildLayout() {
    const wxColour grey = Palette::Readable(wxColour(125, 125, 125), GetBackgroundColour());
    startText_ = Text(this, "startText", 1.2);
    endText_ = Text(this, "endText");
    endText_->SetForegroundColour(grey);
    endTimeText_ = Text(this, "endTimeText");
    endTimeText_->SetForegroundColour(grey);
    blankIconLeft_ = new wxStaticBitmap(this, wxID_ANY, Image(L"ic_empty_small.png"));
    // Stays blank unless UpdateTexts finds a calendar event; with a blank picture on either side
    // the strip is three pictures wide in every row.
    sourceIcon_ = new wxStaticBitmap(this, wxID_ANY, Image(L"ic_empty_small.png"));
    blankIconRight_ = new wxStaticBitmap(this, wxID_ANY, Image(L"ic_empty_small.png"));
    activityIcon_ = new wxStaticBitmap(this, wxID_ANY, wxNullBitmap);
    nameText_ = Text(this, "eventNameText", 1.2);
    activityText_ = Text(this, "eventActivityText");
    roleText_ = Text(this, "eventRoleText");
    noteText_ = Text(this, "eventNoteText");

    auto* row = new wxBoxSizer(wxHORIZONTAL);
    row->AddSpacer(10);
    auto* times = new wxBoxSizer(wxVERTICAL);
    // The minimum width lines up the texts of different rows as long as no time text is wider than
    // 100 pixels.
    times->SetMinSize(100, -1);
    times->Add(startText_);
    times->Add(endText_);
    times->Add(endTimeText_);
    auto* icons = new wxBoxSizer(wxHORIZONTAL);
    icons->Add(blankIconLeft_);
    icons->Add(sourceIcon_);
    icons->Add(blankIconRight_);
    times->Add(icons);
    row->Add(times, 0, wxTOP | wxBOTTOM, 5);
    auto* activity = new wxBoxSizer(wxVERTICAL);
    activity->AddSpacer(16);
    activity->Add(activityIcon_, 0, wxALIGN_CENTER_HORIZONTAL);
    row->Add(activity, 0, wxTOP | wxBOTTOM, 5);
    row->AddSpacer(5);
    auto* texts = new wxBoxSizer(wxVERTICAL);
    for (wxStaticText* text : {nameText_, activityText_, roleText_, noteText_}) texts->Add(text);
    row->Add(texts, 1, wxTOP | wxBOTTOM, 5);
    GetSizer()->Add(row, 0, wxEXPAND);
    // A mouse event goes to the child under the pointer and does not propagate to the parent, so
    // without these bindings a click on a text would not reach the row. The casts give the braced
    // list one element type.
    for (wxWindow* child :
         {static_cast<wxWindow*>(startText_), static_cast<wxWindow*>(endText_),
          static_cast<wxWindow*>(endTimeText_), static_cast<wxWindow*>(activityIcon_),
          static_cast<wxWindow*>(nameText_), static_cast<wxWindow*>(activityText_),
          static_cast<wxWindow*>(roleText_), static_cast<wxWindow*>(noteText_)})
        child->Bind(wxEVT_LEFT_UP, &ListItem::NotifyClicked, static_cast<ListItem*>(this));
}

void SchedulePresenceListItem::UpdateTexts(const mdl::IRemoteSettings& settings) {
    // An ampersand in a label marks a shortcut letter; escaping turns "R&D" into "R&&D", which is
    // displayed as typed.
    const auto label = [](wxStaticText* text, const std::wstring& value) {
        text->SetLabel(wxControl::EscapeMnemonics(value));
    };
    label(nameText_,
          event_->name.empty() ? wxGetTranslation("Unnamed event").ToStdWstring() : event_->name);
    std::wstring activityName, icon, statusText;
    int availability = 0;
    // An empty key or a failed lookup leaves the activity line blank and the picture unset;
    // `availability` and `statusText` are filled but not used.
    if (!event_->activity.empty() &&
        settings.GetActivityInfo(event_->activity, activityName, availability, icon, statusText,
                                 false, false, false, false)) {
        label(activityText_, activityName);
        if (!icon.empty()) activityIcon_->SetBitmap(Image(icon));
    } else {
        label(activityText_, L"");
    }
    std::wstring roleName;
    label(roleText_, !event_->role.empty() && settings.GetRoleName(event_->role, roleName)
                         ? roleName
                         : std::wstring());
    label(noteText_, event_->note.value_or(L""));

    const schedule::RowTimes times =
        schedule::FormatRowTimes({segmentStart_, segmentEnd_}, schedule::UtcToLocal(event_->start),
                                 schedule::UtcToLocal(event_->end));
    // "All day" is a marker from FormatRowTimes, and the comparison needs exactly that spelling;
    // other values are clock times and are shown as they come.
    startText_->SetLabel(times.start == L"All day" ? wxGetTranslation("All day")
                                                   : wxString(times.start));
    endText_->SetLabel(times.end);
    endTimeText_->SetLabel(times.endTime);
    sourceIcon_->SetBitmap(Image(event_->source == mdl::presence::Source::Calendar
                                     ? L"ic_calendar_gray_small.png"
                                     : L"ic_empty_small.png"));
}

wxString SchedulePresenceListItem::GetTimesText() const {
    return startText_->GetLabel() + " | " + endText_->GetLabel() + " | " + endTimeText_->GetLabel();
}

wxString SchedulePresenceListItem::GetNameText() const { return nameText_->GetLabel(); }

}  // namespace gui
