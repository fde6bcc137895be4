#pragma once

#include <any>
#include <memory>
#include <string>

#include "sip_manager/ua/isipnotifier.h"

namespace mdl {

class INotificationCentre;

// Carries the SIP layer's notifications into the engine's notification centre, where the
// accounts and the GUI listen for them. Installed by the engine while it runs. GUI thread.
class SipNotifier final : public ISipNotifier {
public:
    // `centre` must not be null.
    explicit SipNotifier(std::shared_ptr<INotificationCentre> centre);

    // Posts a NotificationBase named `name` carrying `value`. A listener's exception is logged
    // and goes no further: the poster is a callback of the SIP stack, which cannot handle it.
    void Post(const std::wstring& name, std::any value) override;

private:
    std::shared_ptr<INotificationCentre> centre_;
};

}  // namespace mdl
