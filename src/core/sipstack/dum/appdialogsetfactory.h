#pragma once

#include <memory>

namespace sip {

class AppDialogSet;
class DialogUsageManager;
class SipMessage;

// Makes the AppDialogSet of every dialog set a received request starts. The application
// installs its own subclass; the usage manager owns the factory. Used on its thread.
class AppDialogSetFactory {
public:
    virtual ~AppDialogSetFactory() = default;

    // A plain AppDialogSet by default.
    virtual std::unique_ptr<AppDialogSet> createAppDialogSet(DialogUsageManager& dum,
                                                             const SipMessage& request);
};

}  // namespace sip
