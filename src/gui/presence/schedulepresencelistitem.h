#pragma once

#include <memory>

#include <boost/date_time/posix_time/ptime.hpp>

#include "engine/presence/presence.h"
#include "toolkit/listitem.h"

class wxStaticBitmap;
class wxStaticText;

namespace mdl {
class IRemoteSettings;
}

namespace gui {

// One local day's part of a scheduled event in the future presence dialog's month list: the
// times on the left (with the calendar mark for synchronised events), the activity's picture,
// then name, activity, role and note. A click on any text or the picture selects the row.
class SchedulePresenceListItem : public ListItem {
public:
    // The segment is local wall-clock time.
    SchedulePresenceListItem(ListWindow* list, std::shared_ptr<mdl::presence::Presence> event,
                             const boost::posix_time::ptime& segmentStart,
                             const boost::posix_time::ptime& segmentEnd,
                             const mdl::IRemoteSettings& settings);

    const boost::posix_time::ptime& GetSegmentStart() const { return segmentStart_; }
    const boost::posix_time::ptime& GetSegmentEnd() const { return segmentEnd_; }
    const std::shared_ptr<mdl::presence::Presence>& GetPresence() const { return event_; }
    // The time column's three texts, joined by " | ".
    wxString GetTimesText() const;
    wxString GetNameText() const;

    void OnCurrentChanged(bool) override {}
    void OnSelectedChanged(bool) override {}

private:
    void BuildLayout();
    void UpdateTexts(const mdl::IRemoteSettings& settings);

    std::shared_ptr<mdl::presence::Presence> event_;
    boost::posix_time::ptime segmentStart_;
    boost::posix_time::ptime segmentEnd_;
    wxStaticText* startText_ = nullptr;
    wxStaticText* endText_ = nullptr;
    wxStaticText* endTimeText_ = nullptr;
    wxStaticBitmap* blankIconLeft_ = nullptr;
    wxStaticBitmap* sourceIcon_ = nullptr;
    wxStaticBitmap* blankIconRight_ = nullptr;
    wxStaticBitmap* activityIcon_ = nullptr;
    wxStaticText* nameText_ = nullptr;
    wxStaticText* activityText_ = nullptr;
    wxStaticText* roleText_ = nullptr;
    wxStaticText* noteText_ = nullptr;
};

}  // namespace gui
