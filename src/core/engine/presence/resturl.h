#pragma once

#include <initializer_list>
#include <string>

namespace mdl {
class IUserTicketManager;
}

namespace mdl::request {

// "{base}/api/{api}" followed by "/" and each segment percent-escaped as UTF-8, so that a value
// from data (a domain, a user id, an id) is always exactly one path segment.
std::wstring RestUrl(const std::wstring& base, const std::wstring& api,
                     std::initializer_list<std::wstring> segments);

// `url` with the escaped ticket as the last query parameter "t", when the ticket manager counts
// the address as one of the server's own origins; the url unchanged (and a logged warning)
// otherwise, so a ticket never leaves for another host.
std::wstring WithTicket(const std::wstring& url, const std::wstring& ticket,
                        const IUserTicketManager& tickets);

}  // namespace mdl::request
