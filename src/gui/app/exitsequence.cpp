/*
 * Two flags, exiting_ and accountStopped_, steer the exit. Request closes the windows and stops
 * the account; the stopped signal, or ForceStop once the bound has passed, then leads to
 * OnAccountStopped, which leaves the loop. Reached with no exit running, that handler calls the
 * exitCommand hook instead, and a later Request finds the account already stopped.
 */
#include "app/exitsequence.h"

#include <exception>

#include "engine/account/iservicemanager.h"
#include "engine/account/useraccount.h"
#include "orliskutils/logstatement.h"
#include "platform/asyncexec.h"

namespace {
orlisk::LogChannel channel(L"general");
}

ExitSequence::ExitSequence(mdl::UserAccount& account, Hooks hooks,
                           std::chrono::milliseconds stopBound)
    : account_(account), hooks_(std::move(hooks)), stopBound_(stopBound) {
    stopped_ = account_.ConnectOnStopped([this] { OnAccountStopped(); });
}

ExitSequence::~ExitSequence() = default;

void ExitSequence::Request() {
    if (exiting_) {
        ORLISK_LOG(channel, orlisk::sev::info) << L"Exit: already exiting";
        return;
    }
    ORLISK_LOG(channel, orlisk::sev::info) << L"Exit requested";
    exiting_ = true;
    if (hooks_.closeWindows) hooks_.closeWindows();
    if (accountStopped_) {
        // The timer stands in for the stopped signal, which has already come: after 500 ms it runs
        // the handler with exiting_ true.
        timer_ = std::make_unique<mdl::AsyncExec>([this] { OnAccountStopped(); },
                                                  static_cast<int>(kStoppedDelay.count()), true);
        return;
    }
    // Set before Stop, so that a stopped signal raised during that call finds the timer and
    // cancels it.
    timer_ = std::make_unique<mdl::AsyncExec>([this] { ForceStop(); },
                                              static_cast<int>(stopBound_.count()), true);
    account_.Stop();
}

void ExitSequence::OnAccountStopped() {
    accountStopped_ = true;
    if (!exiting_) {
        ORLISK_LOG(channel, orlisk::sev::info) << L"Exit: the account stopped by itself";
        if (hooks_.exitCommand) hooks_.exitCommand();
        return;
    }
    // Cleared before leaveLoop, as requests to leave the loop are ignored while IsExiting is true.
    exiting_ = false;
    timer_.reset();
    ORLISK_LOG(channel, orlisk::sev::info) << L"Exit: the account has stopped; leaving the loop";
    hooks_.leaveLoop();
}

void ExitSequence::ForceStop() {
    ORLISK_LOG(channel, orlisk::sev::warning) << L"Exit: the account did not stop within "
                                              << stopBound_.count() << L" ms; forcing it to stop";
    forced_ = true;
    // A standard exception is only logged, so the program still exits.
    try {
        account_.GetServiceManager().ForceStop();
    } catch (const std::exception& e) {
        ORLISK_LOG(channel, orlisk::sev::warning) << L"Exit: forced stop failed: " << e.what();
    }
    // The account's stopped signal may have run the exit step already.
    if (exiting_) OnAccountStopped();
}
