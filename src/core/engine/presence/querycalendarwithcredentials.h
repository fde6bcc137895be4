#pragma once

#include <string>

namespace mdl {
class IUserAccount;
}

namespace exchange {

// Whether the program itself may read a colleague's calendar from Exchange: not when the server
// integrates calendars (the feature "calendarIntegration"), only with a provisioned Exchange
// address, the user's Exchange integration on, and either the system sign-in (Kerberos through
// HTTP Negotiate; user name and password stay as passed, empty) or a stored user name and
// password. Fills what it finds; with the feature on, touches nothing. GUI thread.
bool QueryCalendarWithCredentials(mdl::IUserAccount& account, std::wstring& url,
                                  std::wstring& userName, std::wstring& password);

}  // namespace exchange
