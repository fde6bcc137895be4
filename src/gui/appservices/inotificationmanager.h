#pragma once

#include <string>

namespace mdl {

// Shows a short text as a pop-up notice over the main view; without a view the text is dropped.
// GUI thread.
class INotificationManager {
public:
    virtual void ShowNotification(const std::wstring& text) = 0;
    virtual ~INotificationManager() = default;
};

}  // namespace mdl
