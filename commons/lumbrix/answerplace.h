#pragma once

#include <string>

namespace lumbrix {

// One of the user's answer places as the program lists them: `type` is what a call through it
// passes back, `label` what the user sees.
struct AnswerPlace {
    std::wstring type;
    std::wstring label;
    std::wstring uri;

    friend bool operator==(const AnswerPlace&, const AnswerPlace&) = default;
};

}  // namespace lumbrix
