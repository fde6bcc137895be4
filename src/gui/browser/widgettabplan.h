#pragma once

#include <string>
#include <vector>

namespace mdl {
class IRemoteSettings;
}

namespace gui {

// Which web tabs a notebook shows for a configuration: "Chats" and Kolvex where its
// collaboration features and the program's own server allow them, then one tab per provisioned
// widget address. The program decides with it whether a window needs the browser at all; the
// web tabs make their pages from it. A value.
struct WidgetTabPlan {
    bool chats = false;
    bool kolvex = false;
    std::vector<std::wstring> widgets;

    // `localServer`: whether the program's local web API runs (the collaboration pages use it).
    static WidgetTabPlan For(const mdl::IRemoteSettings& settings, bool localServer);
    // Whether the provisioned Kolvex address is an outside http(s) one.
    static bool UsesExternalKolvexUrl(const mdl::IRemoteSettings& settings);

    bool Empty() const { return !chats && !kolvex && widgets.empty(); }
};

}  // namespace gui
