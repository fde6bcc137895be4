#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>

#include <boost/signals2/connection.hpp>

class wxWindow;

namespace gui {

class BrowserFrame;
class BrowserFrameImpl;

// The frames of the server's service pages, at most one per address: asked for an address whose
// frame is open, it raises that frame. Each frame's bridge is the browser runtime's. Frames close
// themselves (their Close command, close box or the page's request) and are forgotten then; the
// registry closes those still open when it goes. GUI thread.
class ServicesBrowser {
public:
    struct Services {
        // The frames' parent, the main view; may answer null.
        std::function<wxWindow*()> parent;
        // The user name and password a frame answers its server pages' sign-in with; none:
        // the pages get no credentials.
        std::function<std::pair<std::wstring, std::wstring>()> credentials;
    };

    explicit ServicesBrowser(Services services);
    ~ServicesBrowser();
    ServicesBrowser(const ServicesBrowser&) = delete;
    ServicesBrowser& operator=(const ServicesBrowser&) = delete;

    void OpenServiceUrl(const std::wstring& title, const std::wstring& url);
    // The open frame of the address; null when none.
    BrowserFrameImpl* FindFrame(const std::wstring& url) const;

    static constexpr int kWidth = 615;
    static constexpr int kHeight = 710;

private:
    struct Entry {
        BrowserFrameImpl* frame = nullptr;
        std::shared_ptr<boost::signals2::scoped_connection> closed;
    };

    void OnFrameClosed(BrowserFrame* frame);

    Services services_;
    std::map<std::wstring, Entry> frames_;
};

}  // namespace gui
