#pragma once

#include <functional>
#include <string>
#include <utility>

class wxWindow;

namespace gui {

// The frames of the server's service pages, at most one per address (ServicesBrowser, made by
// the browser module). Owned by whoever asked for it; closing it closes its frames. GUI thread.
class IServicesBrowser {
public:
    struct Services {
        // The frames' parent, the main view; may answer null.
        std::function<wxWindow*()> parent;
        // The user name and password a frame answers its server pages' sign-in with; none:
        // the pages get no credentials.
        std::function<std::pair<std::wstring, std::wstring>()> credentials;
    };

    virtual ~IServicesBrowser() = default;
    // Opens the address in a frame titled `title`, or raises the frame already showing it.
    virtual void OpenServiceUrl(const std::wstring& title, const std::wstring& url) = 0;
};

}  // namespace gui
