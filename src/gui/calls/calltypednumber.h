#pragma once

#include <string>

#include "calls/postdialdigitsender.h"

namespace mdl {
class ICallManager;
class UserAccount;
}  // namespace mdl

namespace gui {

// A typed text split into the number and the digits to play into the call after its first
// pause character ("p" or ","). Text after the pause that holds more than digits, "*", "#",
// pauses and spaces is part of the number ("555pizza" is a number of letters), so the whole
// text is the number then.
PostDialDigitSender::DialString SplitTypedNumber(const std::wstring& text);

// Calls a phone number typed into the view's search-or-dial field, at the account's domain; the
// digits after a pause play into the call once it connects. False, and no call, for a text that
// is no phone number, without an account or calls, or for a number that makes no SIP address
// (logged). GUI thread only.
bool CallTypedNumber(mdl::UserAccount* account, mdl::ICallManager* calls, const std::wstring& text);

}  // namespace gui
