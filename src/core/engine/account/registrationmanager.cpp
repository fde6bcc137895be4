#include "engine/account/registrationmanager.h"

#include <algorithm>
#include <utility>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "engine/core/forceexception.h"
#include "engine/core/isettingsmanager.h"
#include "engine/core/iuaservices.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/asyncexec.h"
#include "sip_manager/ua/iregistrationmanager.h"
#include "sip_manager/ua/registrationappdialogset.h"
#include "sip_manager/ua/registrationhandler.h"
#include "sipstack/dum/clientregistration.h"
#include "sipstack/dum/userprofile.h"

namespace mdl {
namespace {

orlisk::LogChannel g_registrationManagerChannel(L"registration");

}  // namespace

// What becomes of a REGISTER whose registration was stopped or replaced before its answer.
enum class Orphan {
    // A late 2xx is un-registered: the account believes the binding gone.
    Unregister,
    // A late 2xx is dropped without a request: a newer registration holds the same binding
    // (same instance and reg-id, RFC 5626), which an un-REGISTER would remove too.
    Drop,
};

struct RegistrationManager::Impl {
    Impl(IUAServices& ua, ISettingsManager& store, std::shared_ptr<sip::UserProfile> userProfile,
         std::wstring id)
        : userAgent(ua),
          settings(store),
          profile(std::move(userProfile)),
          instanceId(std::move(id)) {}

    void Abandon(Orphan fate);
    void Forget(const Attempt* attempt);

    IUAServices& userAgent;
    ISettingsManager& settings;
    std::shared_ptr<sip::UserProfile> profile;
    std::wstring instanceId;

    boost::signals2::signal<void(const sip::SipMessage&)> registered;
    boost::signals2::signal<void(const sip::SipMessage&)> failed;
    boost::signals2::signal<void()> stopped;

    // The registration whose outcomes are reported; null when there is none.
    std::shared_ptr<Attempt> current;
    // Stopped or replaced registrations still waiting for their REGISTER's answer.
    std::vector<std::shared_ptr<Attempt>> abandoned;
    std::unique_ptr<AsyncExec> pendingStopped;
};

// One registration: the dialog set's way back to the manager. Outcomes of the current one are
// reported; those of an abandoned one only finish it off.
class RegistrationManager::Attempt final : public IRegistrationManager {
public:
    explicit Attempt(std::weak_ptr<Impl> owner) : owner_(std::move(owner)) {}

    sip::ClientRegistrationHandle handle;
    std::optional<Orphan> fate;

    void OnRegistered(sip::ClientRegistrationHandle h, const sip::SipMessage& response) override {
        auto impl = owner_.lock();
        if (!impl) return;
        if (fate) {
            if (*fate == Orphan::Unregister) {
                ORLISK_LOG(g_registrationManagerChannel, orlisk::sev::info)
                    << L"RegistrationManager: a REGISTER answered after the stop, un-registering";
                h->removeMyBindings(true);
            } else {
                ORLISK_LOG(g_registrationManagerChannel, orlisk::sev::info)
                    << L"RegistrationManager: a REGISTER answered after it was replaced, dropped";
                h->end();
                impl->Forget(this);
            }
            return;
        }
        handle = h;
        impl->registered(response);
    }

    void OnRegistrationFailed(sip::ClientRegistrationHandle,
                              const sip::SipMessage& response) override {
        auto impl = owner_.lock();
        if (!impl) return;
        if (fate) {
            impl->Forget(this);
            return;
        }
        handle = {};
        impl->current.reset();  // may destroy this object: nothing of it is used below
        impl->failed(response);
    }

    void OnRegistrationRemoved(sip::ClientRegistrationHandle, const sip::SipMessage&) override {
        auto impl = owner_.lock();
        if (!impl) return;
        if (fate) {
            impl->Forget(this);
            return;
        }
        handle = {};
        impl->current.reset();
        impl->stopped();
    }

private:
    std::weak_ptr<Impl> owner_;
};

void RegistrationManager::Impl::Abandon(Orphan fate) {
    if (!current) return;
    current->fate = fate;
    abandoned.push_back(std::move(current));
    current.reset();
}

void RegistrationManager::Impl::Forget(const Attempt* attempt) {
    std::erase_if(abandoned, [attempt](const auto& a) { return a.get() == attempt; });
}

RegistrationManager::RegistrationManager(IUAServices& userAgent, ISettingsManager& settings,
                                         std::shared_ptr<sip::UserProfile> profile,
                                         std::wstring instanceId)
    : impl_(
          std::make_shared<Impl>(userAgent, settings, std::move(profile), std::move(instanceId))) {}

RegistrationManager::~RegistrationManager() = default;

void RegistrationManager::Start() {
    Register(L"");
    started_ = true;
}

void RegistrationManager::Register(const std::wstring& sessionId) {
    // A newer REGISTER takes over the binding: earlier ones must not remove it.
    for (auto& attempt : impl_->abandoned) {
        attempt->fate = Orphan::Drop;
    }
    if (impl_->current && impl_->current->handle.isValid()) {
        impl_->current->handle->end();
        impl_->current.reset();
    }
    impl_->Abandon(Orphan::Drop);

    const std::wstring pushUri = impl_->settings.GetString(L"/general/push-notification-uri", L"");
    const std::wstring token = impl_->settings.GetString(L"/general/authentication-token", L"");
    auto attempt = std::make_shared<Attempt>(impl_);
    impl_->current = attempt;
    auto* dialogSet = new RegistrationAppDialogSet(impl_->userAgent.GetDialogUsageManager(),
                                                   std::weak_ptr<IRegistrationManager>(attempt));
    impl_->userAgent.GetRegistrationHandler().MakeRegistration(
        impl_->profile, orlisk::WideToNarrow(impl_->instanceId), orlisk::WideToNarrow(pushUri),
        orlisk::WideToNarrow(token), orlisk::WideToNarrow(sessionId),
        impl_->profile->getDefaultFrom(), dialogSet);
}

void RegistrationManager::RequestRefresh() {
    if (impl_->current && impl_->current->handle.isValid()) {
        RefreshRegistration(impl_->current->handle);
    }
}

void RegistrationManager::Stop() {
    ORLISK_LOG(g_registrationManagerChannel, orlisk::sev::trace) << L"RegistrationManager::Stop";
    started_ = false;
    if (impl_->current && impl_->current->handle.isValid()) {
        impl_->current->handle->removeMyBindings(true);
        return;
    }
    ORLISK_LOG(g_registrationManagerChannel, orlisk::sev::info)
        << L"RegistrationManager::Stop, no valid clientRegistration handle, but shooting "
           L"onStopped signal anyway.";
    impl_->Abandon(Orphan::Unregister);
    std::weak_ptr<Impl> weak = impl_;
    impl_->pendingStopped = std::make_unique<AsyncExec>(
        [weak] {
            if (auto impl = weak.lock()) impl->stopped();
        },
        0, true);
}

void RegistrationManager::ForceStop() { throw ForceException(); }

void RegistrationManager::Remove() {
    ORLISK_LOG(g_registrationManagerChannel, orlisk::sev::trace) << L"RegistrationManager::Remove";
    started_ = false;
    if (impl_->current && impl_->current->handle.isValid()) {
        impl_->current->handle->end();
        impl_->current.reset();
    }
    impl_->Abandon(Orphan::Drop);
}

RegistrationManager::Connection RegistrationManager::ConnectOnStopped(std::function<void()> slot) {
    return std::make_shared<boost::signals2::scoped_connection>(
        impl_->stopped.connect(std::move(slot)));
}

RegistrationManager::Connection RegistrationManager::ConnectRegistered(ResponseSlot slot) {
    return std::make_shared<boost::signals2::scoped_connection>(
        impl_->registered.connect(std::move(slot)));
}

RegistrationManager::Connection RegistrationManager::ConnectRegistrationFailed(ResponseSlot slot) {
    return std::make_shared<boost::signals2::scoped_connection>(
        impl_->failed.connect(std::move(slot)));
}

}  // namespace mdl
