#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "chat/ismsframemanager.h"
#include "engine/core/remoteid.h"
#include "orliskutils/threadchecker.h"

namespace mdl {
class ISettingsManager;
class ISmsManager;
}  // namespace mdl

namespace gui {

class SmsFrame;

// Opens the SMS windows: at most one per contact, keyed by the contact's remote identity and
// raised when asked again, and a new one for every group. Closes the contact windows when the
// signed-in server or user changes. The toolkit owns the windows; the manager forgets one when
// it closes, and no window calls into a manager that is gone. GUI thread only.
class SmsFrameManager final : public ISmsFrameManager {
public:
    static constexpr int kWidth = 500;
    static constexpr int kHeight = 300;

    // Both services outlive the manager; `settings` may be null (nothing then closes windows).
    SmsFrameManager(mdl::ISmsManager& sms, mdl::ISettingsManager* settings);
    ~SmsFrameManager() override;
    SmsFrameManager(const SmsFrameManager&) = delete;
    SmsFrameManager& operator=(const SmsFrameManager&) = delete;

    void OpenSmsFrame(std::shared_ptr<mdl::Contact> contact, const std::wstring& number,
                      const std::wstring& text) override;
    void OpenGroupSmsFrame(const std::vector<std::shared_ptr<mdl::Contact>>& contacts) override;
    void CloseAll() override;

    // The open contact window of this identity; null when there is none.
    SmsFrame* FindWindow(const mdl::RemoteId& id) const;
    std::size_t CountWindows() const { return windows_.size(); }

private:
    struct Entry {
        SmsFrame* window;
        boost::signals2::scoped_connection closed;
    };

    void OnFrameClosed(SmsFrame* window);

    mdl::ISmsManager& sms_;
    std::map<mdl::RemoteId, Entry> windows_;
    // Group windows are in no map, but their closed signals must not outlive the manager.
    std::vector<boost::signals2::scoped_connection> groupClosed_;
    std::shared_ptr<boost::signals2::scoped_connection> serverAddress_;
    std::shared_ptr<boost::signals2::scoped_connection> userName_;
    // Where the engine raises the signals this object hears; checked in debug builds.
    orlisk::ThreadChecker threadChecker_;
};

}  // namespace gui
