#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/signals2/signal.hpp>

#include "engine/account/servicemanager.h"
#include "engine/core/ipersonalpresencemanager.h"
#include "engine/presence/presencesetter.h"
#include "sipstack/message/nameaddr.h"

class IdleDetector;

namespace mdl {
class AsyncExec;
class IPublicationUsage;
class IRemoteSettings;
class PidfContents;
class PresentitySubscription;
class UserAccount;
struct RemoteSettingsAction;
}  // namespace mdl

namespace mdl::presence {

class PublicationStop;

// The account's own presence. Changes the user makes go to the server over HTTP
// (PresenceSetter); this client's device document (itself, its intercom line, and whether the
// user is idle at the computer) is kept published by SIP; the own presence comes back through a
// SUBSCRIBE to the user's own address and is what the getters report. One of the account's
// services, owned by the account; GUI thread.
class PersonalPresenceManager final : public IPersonalPresenceManager,
                                      public Network::ServiceManager {
public:
    using Connection = IPersonalPresenceManager::Connection;
    // Makes the idle detector (poll interval and threshold in ms): the platform's in the
    // program, a scripted idle-time source in tests.
    using IdleDetectorFactory =
        std::function<std::unique_ptr<IdleDetector>(int pollIntervalMs, int thresholdMs)>;

    static constexpr int kEndCheckIntervalMs = 60000;
    static constexpr int kIdlePollIntervalMs = 1000;

    PersonalPresenceManager(UserAccount& account, IdleDetectorFactory makeIdleDetector);
    ~PersonalPresenceManager() override;

    void SetPresence(const std::wstring& activity, Availability availability,
                     bool untilNextWorkingDay, const boost::posix_time::ptime& end,
                     bool forcePremappedDiversion) override;
    void SetActivity(const std::wstring& activity, const std::wstring& endText) override;
    void SetActivityUntilNextWorkingDay(const std::wstring& activity, bool untilNext) override;
    void SetRole(const std::wstring& role) override;
    void SetNote(const std::wstring& note) override;
    void PublishPresence(const std::wstring& activity, const std::wstring& endText,
                         const std::wstring& role, const std::wstring& note) override;

    CurrentActivity GetActivity() const override;
    Availability GetAvailability() const override { return availability_; }
    std::wstring GetRole() const override { return role_; }
    std::wstring GetNote() const override { return note_; }
    std::wstring GetCard() const override { return card_; }
    bool IsEndTimePassed() const override { return endPassed_; }
    const std::wstring& GetEndTime() const override { return endText_; }
    std::vector<IdName> GetRoles() const override;
    std::vector<IdName> GetActivities() const override;

    Connection ConnectPublishResult(std::function<void()> slot) override;
    Connection ConnectSetPresenceResult(std::function<void(long)> slot) override;
    Connection ConnectPresenceChanged(std::function<void()> slot) override;
    Connection ConnectCardChanged(std::function<void(const std::wstring&)> slot) override;
    Connection ConnectPublicationTerminated(std::function<void(long)> slot) override;
    Connection ConnectSubscriptionEnded(std::function<void(long)> slot) override;

protected:
    void DoStart() override;
    void DoStop() override;

private:
    struct PublishSettings {
        int expires = 3600;
        bool idle = false;
        int idleThreshold = 300;  // seconds

        bool operator==(const PublishSettings&) const = default;
    };

    std::shared_ptr<const IRemoteSettings> Settings() const;
    bool UntilNextWorkingDayFeature() const;
    // The end text a role or note change sends again with the kept activity.
    std::wstring KeptEndText() const;
    void PutPresence(const std::wstring& activity, Availability availability,
                     const std::wstring& endText, const std::wstring& role,
                     const std::wstring& note, bool forcePremappedDiversion);
    void PostPersonDocument(const std::wstring& activity, const std::wstring& endText,
                            const std::wstring& role, const std::wstring& note);
    PublishSettings ReadPublishSettings(const IRemoteSettings& settings) const;
    void StartIdleDetection();
    // This client, its intercom line and whether its user is idle.
    std::unique_ptr<PidfContents> DeviceDocument(bool idle) const;
    void Publish();
    void Subscribe();

    void OnPresenceDocumentChanged();
    // True when the kept end changed.
    bool TakeEnd(const std::wstring& text);
    void OnEndTimeCheck();
    void OnIdleChanged(bool idle);
    void OnRemoteSettingsUpdated(const IRemoteSettings& newSettings,
                                 const IRemoteSettings& oldSettings);
    void OnSubscriptionEnded(long code, const std::wstring& reason);
    void OnSetPresenceResult(long result);

    UserAccount& account_;
    IdleDetectorFactory makeIdleDetector_;
    PresenceSetter setter_;

    std::wstring activity_;
    Availability availability_ = Availability::None;
    std::wstring endText_;
    // The server reported "until the next working day", which has no end time of its own.
    bool untilNextWorkingDay_ = false;
    std::wstring card_;
    bool endPassed_ = false;
    boost::posix_time::ptime endTime_;
    std::wstring role_;
    std::wstring note_;
    bool idle_ = false;

    std::unique_ptr<AsyncExec> endCheck_;
    std::unique_ptr<AsyncExec> restartPost_;
    std::unique_ptr<IdleDetector> idleDetector_;
    PublishSettings publish_;
    bool lastIdle_ = false;
    sip::NameAddr entity_;
    std::wstring deviceId_;
    bool started_ = false;
    std::unique_ptr<PidfContents> personDocument_;
    std::unique_ptr<PidfContents> deviceDocument_;
    // Kept across a stop: the next start names its entity tag.
    std::shared_ptr<IPublicationUsage> publication_;
    std::shared_ptr<PublicationStop> publicationStop_;
    std::shared_ptr<PresentitySubscription> subscription_;

    boost::signals2::signal<void()> presenceChanged_;
    boost::signals2::signal<void(const std::wstring&)> cardChanged_;
    boost::signals2::signal<void(long)> publicationTerminated_;
    boost::signals2::signal<void(long)> subscriptionEnded_;
    boost::signals2::signal<void(long)> setPresenceResult_;
    boost::signals2::signal<void()> publishResult_;

    boost::signals2::scoped_connection onSetterResult_;
    std::shared_ptr<boost::signals2::scoped_connection> onSettingsUpdated_;
    boost::signals2::scoped_connection onIdleChanged_;
    boost::signals2::scoped_connection onPublicationTerminated_;
    boost::signals2::scoped_connection onDocumentChanged_;
    boost::signals2::scoped_connection onSubscriptionSignal_;
};

}  // namespace mdl::presence
