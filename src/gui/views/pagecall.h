#pragma once

#include <string>

namespace gui {

// The calls embedded pages ask for through their bridge. GUI thread.
class PageCall {
public:
    // Places a call to a page's "sip:" or "sips:" address with the signed-in account. Any other
    // text places nothing; false then, and when no call could start.
    static bool Place(const std::wstring& uri);
};

}  // namespace gui
