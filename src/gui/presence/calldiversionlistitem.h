#pragma once

#include "engine/presence/diversionmapping.h"
#include "toolkit/listitem.h"

class wxStaticBitmap;
class wxStaticText;

namespace gui {

class IOwnPresenceServices;

// One activity diversion: the activity with its availability icon above the number calls go
// to. A click anywhere on the row reaches the list.
class CallDiversionListItem : public ListItem {
public:
    CallDiversionListItem(IOwnPresenceServices& services, ListWindow* list,
                          const mdl::diversion::DiversionMapping& mapping);

    const mdl::diversion::DiversionMapping& GetMapping() const { return mapping_; }
    void SetMapping(const mdl::diversion::DiversionMapping& mapping) { mapping_ = mapping; }
    // Shows the held mapping.
    void Update();
    void OnCurrentChanged(bool) override {}
    void OnSelectedChanged(bool) override {}

private:
    IOwnPresenceServices& services_;
    mdl::diversion::DiversionMapping mapping_;
    wxStaticBitmap* activityIcon_;
    wxStaticText* activityName_;
    wxStaticBitmap* diversionIcon_;
    wxStaticText* number_;
};

}  // namespace gui
