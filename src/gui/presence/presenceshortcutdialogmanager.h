#pragma once

#include <memory>

#include "presence/iownpresenceservices.h"
#include "presence/ipresenceshortcutdialogmanager.h"

namespace gui {

class PresenceShortcutDialog;

// Keeps at most one presence shortcut dialog, raises it on request and closes it at once when
// the server or the user changes; words shortcut durations and icons for every list of
// shortcuts. Lives as long as the application; GUI thread only.
class PresenceShortcutDialogManager final : public IPresenceShortcutDialogManager {
public:
    explicit PresenceShortcutDialogManager(IOwnPresenceServices& services);
    ~PresenceShortcutDialogManager() override;
    PresenceShortcutDialogManager(const PresenceShortcutDialogManager&) = delete;
    PresenceShortcutDialogManager& operator=(const PresenceShortcutDialogManager&) = delete;

    void ShowDialog() override;
    void CloseDialog() override;
    bool GetDurationText(mdl::presence::ShortcutDurationType type, long minutes, std::wstring& text,
                         bool longForm) override;
    bool GetIconFileName(const std::wstring& imageId, bool big, std::wstring& fileName) override;
    // The open dialog, or null.
    PresenceShortcutDialog* GetDialog() const { return dialog_; }

private:
    void OnDialogClosed(PresenceShortcutDialog* dialog);

    IOwnPresenceServices& services_;
    PresenceShortcutDialog* dialog_ = nullptr;
    IOwnPresenceServices::Connection closed_;
    IOwnPresenceServices::Connection server_;
    IOwnPresenceServices::Connection user_;
};

std::unique_ptr<IPresenceShortcutDialogManager> CreatePresenceShortcutDialogManager(
    IOwnPresenceServices& services);

}  // namespace gui
