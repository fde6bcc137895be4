#pragma once

#include <memory>
#include <string>
#include <vector>

namespace mdl {
class Contact;
}

namespace gui {

// How the user interface opens SMS compose windows. GUI thread only.
class ISmsFrameManager {
public:
    virtual ~ISmsFrameManager() = default;

    // The contact's window raised, or a new one with `text` in its field (may be empty). The
    // second text is not used.
    virtual void OpenSmsFrame(std::shared_ptr<mdl::Contact> contact, const std::wstring& number,
                              const std::wstring& text) = 0;
    // A new window addressed to all of them, on every call.
    virtual void OpenGroupSmsFrame(const std::vector<std::shared_ptr<mdl::Contact>>& contacts) = 0;
    // Destroys every single-contact window; group windows stay.
    virtual void CloseAll() = 0;
};

}  // namespace gui
