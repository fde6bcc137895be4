#include "engine/account/accountnotificationhandler.h"

#include <any>
#include <list>
#include <map>
#include <string>

#include "engine/core/inotificationcentre.h"
#include "engine/core/notificationbase.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/warningheader.h"

namespace mdl {

namespace {
orlisk::LogChannel g_accountNotificationHandlerChannel(L"useraccount");

const std::wstring kHttpCompleted = L"HTTP_REQUEST_COMPLETED_EVENT";
const std::wstring kPresentityUserDisabled = L"PRESENTITY_TERMINATED_USER_DISABLED";
const std::wstring kServiceNodeRestart = L"SUBSCRIPTION_SERVICENODE_RESTART_DETECTED";

// The line with every run of blanks made one, so that a Warning written with wider gaps still
// splits into code, agent and words.
std::wstring CollapseBlanks(const std::wstring& line) {
    std::wstring collapsed;
    for (wchar_t c : line) {
        if (c == L' ' && !collapsed.empty() && collapsed.back() == L' ') continue;
        collapsed.push_back(c);
    }
    return collapsed;
}

// The HTTP status of a completion's details; posters give it as int or long.
long ResponseCode(const std::any& value) {
    if (const int* code = std::any_cast<int>(&value)) return *code;
    return std::any_cast<long>(value);
}
}  // namespace

AccountNotificationHandler::AccountNotificationHandler(INotificationCentre& centre, Sink sink)
    : sink_(std::move(sink)),
      connection_(centre.Connect(
          [this](std::shared_ptr<NotificationBase> n) { OnNotificationCentreEvent(n); })) {}

void AccountNotificationHandler::OnNotificationCentreEvent(
    const std::shared_ptr<NotificationBase>& notification) {
    if (!notification) return;
    const std::wstring& name = notification->GetName();
    ORLISK_LOG(g_accountNotificationHandlerChannel, orlisk::sev::debug)
        << "UserAccount::OnNotificationCentreEvent:: Received  " << name;
    try {
        if (name == kServiceNodeRestart) {
            OnServiceNodeRestart(*notification);
        } else if (name == kPresentityUserDisabled) {
            Report({SignOutReason::kUserDisabled, L"701", L"", L""});
        } else if (name == kHttpCompleted) {
            OnHttpRequestCompleted(*notification);
        }
    } catch (const std::bad_any_cast&) {
        // A value of another shape than its name promises: not a sign-out condition.
    } catch (const std::out_of_range&) {
        // A missing entry: likewise.
    }
}

void AccountNotificationHandler::OnServiceNodeRestart(const NotificationBase& notification) {
    const auto& details =
        std::any_cast<const std::map<std::string, std::any>&>(notification.GetValue());
    const int code = std::any_cast<int>(details.at("responseCode"));
    const auto& reason = std::any_cast<const std::wstring&>(details.at("reason"));
    const auto& aor = std::any_cast<const std::string&>(details.at("subscriptionAor"));
    ORLISK_LOG(g_accountNotificationHandlerChannel, orlisk::sev::warning)
        << "responseCode " << code << " reason " << reason << " subscription " << aor;
}

void AccountNotificationHandler::OnHttpRequestCompleted(const NotificationBase& notification) {
    const auto& details =
        std::any_cast<const std::map<std::wstring, std::any>&>(notification.GetValue());
    if (ResponseCode(details.at(L"responseCode")) != 403) return;
    const auto& headers = std::any_cast<const std::list<std::wstring>&>(details.at(L"headers"));
    for (const std::wstring& line : headers) {
        ORLISK_LOG(g_accountNotificationHandlerChannel, orlisk::sev::trace)
            << "AccountNotificationHandler::OnHttpRequestCompleted: Got Header: " << line;
        SignOutCondition condition;
        if (!orlisk::ParseWarningHeader(CollapseBlanks(line), condition.warningCode,
                                        condition.warningAgent, condition.warningText)) {
            continue;
        }
        if (condition.warningCode == L"701") {
            condition.reason = SignOutReason::kUserDisabled;
        } else if (condition.warningCode == L"702") {
            condition.reason = SignOutReason::kPasswordExpired;
        } else {
            continue;
        }
        // The first Warning that names a sign-out condition decides.
        Report(condition);
        return;
    }
}

void AccountNotificationHandler::Report(const SignOutCondition& condition) {
    ORLISK_LOG(g_accountNotificationHandlerChannel, orlisk::sev::warning)
        << "AccountNotificationHandler::Report: Detected sign out condition "
        << static_cast<int>(condition.reason);
    sink_(condition);
}

}  // namespace mdl
