#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace api {

// Longest part of a client's text that reaches a log line.
constexpr std::size_t kMaxLoggedClientText = 256;

// A text a client sent, fit for one log line: cut at kMaxLoggedClientText bytes (marked by
// "..."), and every byte outside printable ASCII and the backslash written as \xNN, so a client
// can neither forge log lines nor flood the log.
std::string ClientText(std::string_view text);

}  // namespace api
