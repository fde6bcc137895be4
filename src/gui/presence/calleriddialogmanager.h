#pragma once

#include <memory>

#include <boost/signals2/connection.hpp>

#include "presence/icalleriddialogmanager.h"
#include "presence/iownpresenceservices.h"

namespace gui {

class CallerIdDialog;

// Keeps the one caller identity dialog: every ShowDialog builds it anew, and a change of
// server or user closes it. GUI thread only.
class CallerIdDialogManager final : public ICallerIdDialogManager {
public:
    explicit CallerIdDialogManager(IOwnPresenceServices& services);
    ~CallerIdDialogManager() override;

    void ShowDialog() override;
    void CloseDialog() override;
    // The open dialog, or null.
    CallerIdDialog* GetDialog() const { return dialog_; }

private:
    IOwnPresenceServices& services_;
    CallerIdDialog* dialog_ = nullptr;
    IOwnPresenceServices::Connection closed_;
    IOwnPresenceServices::Connection server_;
    IOwnPresenceServices::Connection user_;
};

std::unique_ptr<ICallerIdDialogManager> CreateCallerIdDialogManager(IOwnPresenceServices& services);

}  // namespace gui
