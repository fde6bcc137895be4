#pragma once

#include <cstdint>
#include <string>

namespace gui {

// One entry of a drop-down menu that a link or bitmap button asks its owner for.
struct MenuContent {
    std::wstring text{};
    std::wstring image{};    // PNG resource shown beside the text; empty: none
    bool checkable = false;  // honoured only without an image
    bool checked = false;
    bool enabled = true;
    bool separator = false;  // a separator line; every other field is then ignored
    std::wstring ownerKey{};
    std::wstring ownerText{};
    std::int32_t ownerValue = 0;
};

}  // namespace gui
