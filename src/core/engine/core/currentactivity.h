#pragma once

#include <optional>
#include <string>

namespace mdl::presence {

// The own activity as the server last reported it, with its end as ISO UTC text when it has one.
struct CurrentActivity {
    std::wstring id;
    std::optional<std::wstring> endText;
};

}  // namespace mdl::presence
