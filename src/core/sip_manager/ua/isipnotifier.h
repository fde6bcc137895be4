#pragma once

#include <any>
#include <memory>
#include <string>

namespace mdl {

// Where the SIP layer posts the engine-wide notifications it raises (a lost server node, for
// instance). The engine implements it over its notification centre, which lives above this
// layer, and installs it once at start with SetSipNotifier. Used on the GUI thread.
class ISipNotifier {
public:
    virtual ~ISipNotifier() = default;

    // Delivers the notification `name` carrying `value` to its listeners before returning.
    virtual void Post(const std::wstring& name, std::any value) = 0;
};

// Installs the process-wide notifier; the SIP layer keeps only a weak reference.
void SetSipNotifier(std::weak_ptr<ISipNotifier> notifier);
// Posts through the installed notifier; without one the notification is logged and dropped.
void PostSipNotification(const std::wstring& name, std::any value);

}  // namespace mdl
