#include "support/stoppedprocess.h"

#include <signal.h>

#include <utility>

namespace testsupport {

StoppedProcess::StoppedProcess(pid_t pid) : pid_(pid) { stopped_ = kill(pid_, SIGSTOP) == 0; }

StoppedProcess::~StoppedProcess() { Resume(); }

void StoppedProcess::Resume() {
    if (std::exchange(stopped_, false)) kill(pid_, SIGCONT);
}

}  // namespace testsupport
