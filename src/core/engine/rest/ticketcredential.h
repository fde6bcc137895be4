#pragma once

#include <string>
#include <vector>

namespace mdl {

// The credential with which the ticket API is asked for tickets of `apis`: a digest over the
// user's id, domain and password in the manner of HTTP Digest's HA1 (RFC 2617 section 3.2.2.2),
// bound to the APIs asked for, so the password itself never travels in the query.
//   HA1 = MD5(userId ":" domain ":" password)
//   HA2 = MD5(userId ":" api ":" ... ":" HA1)
//   T   = "D" base64(domain) without "=" padding, "." base64("P:" HA2 ":" userId (":" api)...)
// Texts are taken one byte per character (the low 8 bits), as the server computes them.
std::wstring MakeTicketCredential(const std::wstring& userId, const std::wstring& domain,
                                  const std::wstring& password,
                                  const std::vector<std::wstring>& apis);

}  // namespace mdl
