#pragma once

#include <string>

namespace labserver {

// A JSON string literal (with quotes) for `text`, which is taken as UTF-8.
std::string JsonQuote(const std::string& text);

}  // namespace labserver
