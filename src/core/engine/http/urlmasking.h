#pragma once

#include <string>

namespace mdl {

// The URL with its secrets replaced by "***": the password of a user-info part, and the values
// of query parameters that carry tickets or passwords ("t", "ticket", "token", "password",
// "pwd"). For logs and notifications; never for sending.
std::string MaskUrlSecrets(const std::string& url);
// The same for a wide URL, given back as UTF-8.
std::string MaskUrlSecrets(const std::wstring& url);

}  // namespace mdl
