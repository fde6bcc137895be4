#pragma once

namespace gui {

// The search-or-dial field as the views command it. GUI thread only.
class IDialField {
public:
    virtual ~IDialField() = default;
    virtual void ClearText() = 0;
};

}  // namespace gui
