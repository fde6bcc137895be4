#pragma once

namespace sip {

// Told when the usage manager has ended every dialog set after shutdown or forceShutdown; only
// then may the application delete it. Called on the thread that processes the usage manager.
class DumShutdownHandler {
public:
    virtual ~DumShutdownHandler() = default;

    virtual void onDumCanBeDeleted() = 0;
};

}  // namespace sip
