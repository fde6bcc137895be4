#pragma once

#include <map>
#include <string>
#include <vector>

#include "browser/widgetwindow.h"
#include "orliskutils/urlescape.h"

namespace webtabtest {

// A widget window that records what it is asked and raises what the test tells it to.
class RecordingWindow final : public gui::WidgetWindow {
public:
    explicit RecordingWindow(wxWindow* parent)
        : WidgetWindow(parent, wxID_ANY, "", wxDefaultPosition, wxDefaultSize, 0, "WidgetWindow") {}

    void LoadUrl(const std::wstring& url) override { loads.push_back(url); }
    void SetCredentials(const std::wstring&, const std::wstring&) override {}
    void SetEnabled(bool active) override { enabled.push_back(active); }
    void ExecuteScript(const std::wstring& script) override { scripts.push_back(script); }

    void Fail(int code, const std::wstring& text) { loadFailed_(code, text); }
    // The load asked last starts and finishes.
    void Finish() {
        loadStarted_();
        loadFinished_();
    }
    // An earlier load's finish, heard after the next was asked.
    void FinishEarlier() { loadFinished_(); }
    void Title(const std::wstring& title) { titleChanged_(title); }
    // The page sends a request through its bridge.
    void Request(const std::wstring& request) { pageRequest_(request); }

    std::vector<std::wstring> loads, scripts;
    std::vector<bool> enabled;
};

// The query values of `url`, unescaped.
inline std::map<std::wstring, std::wstring> Query(const std::wstring& url) {
    std::map<std::wstring, std::wstring> values;
    const auto start = url.find(L'?');
    if (start == std::wstring::npos) return values;
    std::wstring rest = url.substr(start + 1);
    while (!rest.empty()) {
        const auto end = rest.find(L'&');
        const std::wstring pair = rest.substr(0, end);
        const auto equals = pair.find(L'=');
        values[pair.substr(0, equals)] =
            orlisk::UrlUnescape(equals == std::wstring::npos ? L"" : pair.substr(equals + 1), true);
        rest = end == std::wstring::npos ? L"" : rest.substr(end + 1);
    }
    return values;
}

}  // namespace webtabtest
