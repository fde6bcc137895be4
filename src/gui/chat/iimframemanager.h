#pragma once

namespace mdl {
class Contact;
}

namespace gui {

// How the user interface opens a chat: at most one window per colleague. GUI thread only.
class IImFrameManager {
public:
    virtual ~IImFrameManager() = default;

    // Restores and raises the contact's chat window, or opens a new chat with the contact; a
    // contact without a watched presence entity cannot chat and nothing happens.
    virtual void OpenChat(mdl::Contact& contact) = 0;
};

}  // namespace gui
