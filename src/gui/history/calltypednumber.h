#pragma once

#include <string>

namespace mdl {
class ICallManager;
class UserAccount;
}  // namespace mdl

namespace gui {

// Calls a phone number typed into the view's search-or-dial field from one of the history
// tabs, at the account's domain; false, and no call, for a text that is no phone number, without
// an account or calls, or for a number that makes no SIP address (logged). GUI thread only.
bool CallTypedNumber(mdl::UserAccount* account, mdl::ICallManager* calls, const std::wstring& text);

}  // namespace gui
