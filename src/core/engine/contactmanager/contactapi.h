#pragma once

#include <string_view>

// What every exchange with the server's contact API shares.
namespace mdl::contact::api {

// The API area whose ticket the contact API takes.
inline constexpr int kArea = 3;
inline constexpr long kOk = 200;
// What a 200 whose body cannot be read is reported as.
inline constexpr long kUnreadable = 500;
inline constexpr std::wstring_view kXml = L"application/xml; charset=utf-8";

}  // namespace mdl::contact::api
