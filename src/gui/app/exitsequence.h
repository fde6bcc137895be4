#pragma once

#include <chrono>
#include <functional>
#include <memory>

#include <boost/signals2/connection.hpp>

namespace mdl {
class AsyncExec;
class UserAccount;
}  // namespace mdl

// The program's way out: closing the windows, stopping the account (its services end and it
// un-REGISTERs), and leaving the main loop once the account reports stopped. The wait is
// bounded: an account that has not stopped within the bound is force-stopped and the loop
// ends anyway, so a dead server never keeps the program alive. An account that stops by itself
// (not asked to) starts the exit as the exit command would. Owned by the application object;
// GUI thread, on its event loop.
class ExitSequence {
public:
    static constexpr std::chrono::milliseconds kStopBound{5000};
    // How long an exit waits when the account had already stopped.
    static constexpr std::chrono::milliseconds kStoppedDelay{500};

    struct Hooks {
        std::function<void()> closeWindows;  // the view, dialogs and other windows
        std::function<void()> leaveLoop;     // ends the main loop
        std::function<void()> exitCommand;   // posts the exit command (the account stopped itself)
    };

    ExitSequence(mdl::UserAccount& account, Hooks hooks,
                 std::chrono::milliseconds stopBound = kStopBound);
    ~ExitSequence();
    ExitSequence(const ExitSequence&) = delete;
    ExitSequence& operator=(const ExitSequence&) = delete;

    // Starts the exit; a second request while one runs changes nothing.
    void Request();
    // Between Request and the loop being left: requests to leave the loop are to be ignored.
    bool IsExiting() const { return exiting_; }
    bool HasAccountStopped() const { return accountStopped_; }
    // Whether the last exit had to force the account to stop.
    bool WasForced() const { return forced_; }

private:
    void OnAccountStopped();
    void ForceStop();

    mdl::UserAccount& account_;
    Hooks hooks_;
    std::chrono::milliseconds stopBound_;
    bool exiting_ = false;
    bool accountStopped_ = false;
    bool forced_ = false;
    std::shared_ptr<boost::signals2::scoped_connection> stopped_;
    std::unique_ptr<mdl::AsyncExec> timer_;
};
