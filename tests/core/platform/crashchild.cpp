// A program that installs the crash filter and then crashes the way its arguments ask, for the
// crash report tests: crashchild <folder> null|abort|wait.
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "platform/crashfilter.h"

namespace {

// The undefined-behaviour checker would end the program before the fault it is here to make.
[[gnu::noinline, gnu::no_sanitize("null")]] void WriteThroughNullPointer() {
    volatile int* volatile nowhere = nullptr;
    *nowhere = 1;
}

[[gnu::noinline]] void AbortFromOurCode() { std::abort(); }

// Tells the test on descriptor 3 that the filter is in place, then waits for its signal.
[[gnu::noinline]] void WaitForSignalInOurCode() {
    const char ready[] = "ready\n";
    if (write(3, ready, sizeof ready - 1) < 0) std::_Exit(3);
    for (;;) pause();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) return 2;
    CrashFilter::Install(argv[1], "crashchild");
    if (std::strcmp(argv[2], "null") == 0) WriteThroughNullPointer();
    if (std::strcmp(argv[2], "abort") == 0) AbortFromOurCode();
    if (std::strcmp(argv[2], "wait") == 0) WaitForSignalInOurCode();
    return 2;
}
