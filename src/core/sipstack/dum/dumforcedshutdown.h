#pragma once

namespace sip {

class DumShutdownHandler;

// What the stack thread needs of the dialog usage manager to force its shutdown at exit: start
// the forced shutdown, then process it one pending message at a time until the handler hears
// that the manager can be deleted. The dialog usage manager implements it.
class DumForcedShutdown {
public:
    virtual ~DumForcedShutdown() = default;
    // Ends every usage at once without waiting for peers; `handler` is told when done.
    virtual void forceShutdown(DumShutdownHandler* handler) = 0;
    // Processes at most one pending message, without taking the manager's lock; true when one
    // was processed.
    virtual bool process() = 0;
};

}  // namespace sip
