#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <webkit2/webkit2.h>
#include <wx/webview.h>

#include "kit/guienvironment.h"

namespace webtabtest {

// The value of `script` in the page `view` shows, as text; nothing when it fails. It runs as the
// program runs its scripts: the program's pages allow no script made from a string of their own,
// which is what the web view's RunScript hands them.
inline std::optional<std::string> PageScript(wxWebView* view, const std::string& script) {
    struct Outcome {
        bool done = false;
        std::optional<std::string> value;
    } outcome;
    webkit_web_view_evaluate_javascript(
        static_cast<WebKitWebView*>(view->GetNativeBackend()), script.c_str(), -1, nullptr, nullptr,
        nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<Outcome*>(data);
            if (JSCValue* value = webkit_web_view_evaluate_javascript_finish(
                    WEBKIT_WEB_VIEW(source), result, nullptr)) {
                gchar* text = jsc_value_to_string(value);
                out->value = text != nullptr ? text : "";
                g_free(text);
                g_object_unref(value);
            }
            out->done = true;
        },
        &outcome);
    // The callback must find the outcome still here: the wait ends only when it has run.
    while (!guitest::PumpUntil([&] { return outcome.done; }, std::chrono::seconds(30))) {
    }
    return outcome.value;
}

}  // namespace webtabtest
