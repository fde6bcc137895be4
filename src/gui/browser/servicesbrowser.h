#pragma once

#include <map>
#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>

#include "browser/iservicesbrowser.h"

class wxWindow;

namespace gui {

class BrowserFrame;
class BrowserFrameImpl;

// The frames of the server's service pages, at most one per address: asked for an address whose
// frame is open, it raises that frame. Each frame's bridge is the browser runtime's. Frames close
// themselves (their Close command, close box or the page's request) and are forgotten then; the
// registry closes those still open when it goes. GUI thread.
class ServicesBrowser final : public IServicesBrowser {
public:
    using Services = IServicesBrowser::Services;

    explicit ServicesBrowser(Services services);
    ~ServicesBrowser() override;
    ServicesBrowser(const ServicesBrowser&) = delete;
    ServicesBrowser& operator=(const ServicesBrowser&) = delete;

    void OpenServiceUrl(const std::wstring& title, const std::wstring& url) override;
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
