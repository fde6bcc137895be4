#pragma once

#include <sys/types.h>

namespace testsupport {

// Stops a process (SIGSTOP) while the object lives, as a daemon that hangs would behave; it goes
// on (SIGCONT) at Resume or at the latest when the object goes.
class StoppedProcess {
public:
    explicit StoppedProcess(pid_t pid);
    ~StoppedProcess();
    StoppedProcess(const StoppedProcess&) = delete;
    StoppedProcess& operator=(const StoppedProcess&) = delete;

    // Whether the stop signal was delivered.
    bool Stopped() const { return stopped_; }
    void Resume();

private:
    pid_t pid_;
    bool stopped_ = false;
};

}  // namespace testsupport
