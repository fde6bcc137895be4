#pragma once

#include <string>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitJavascriptResult WebKitJavascriptResult;

class wxWebView;

namespace gui {

class CefClientHandler;

// The page side of the bridge and its way back: `window.OrliskDialcraft` goes into the top
// frame of the allowed origins only, and its requests reach the handler's OnScriptCallback.
// The message handler it posts to is visible in every frame, so each message carries this
// view's random token, kept in the object's closure; messages without it, or while the top
// frame is off the allowed origins, are dropped. GUI thread.
class ScriptCallbackHandler {
public:
    ScriptCallbackHandler(CefClientHandler& handler, wxWebView* browser, WebKitWebView* native,
                          const std::wstring& versionText, std::vector<std::wstring> origins,
                          int localApiPort, const std::string& localApiKey);
    ~ScriptCallbackHandler();
    ScriptCallbackHandler(const ScriptCallbackHandler&) = delete;
    ScriptCallbackHandler& operator=(const ScriptCallbackHandler&) = delete;

    // The name of the script message handler the object posts to.
    static constexpr const char* kHandlerName = "dialcraft";

    // The program's own pages whose getLocalApi answers the local API's port and key: its
    // loading pages, which run no script but the program's. Every other page gets null.
    static const std::vector<std::string>& LocalApiPages();

    // The script that defines the object, for `token`, in pages of `origins` only
    // ("scheme://host:port").
    static std::string BridgeScript(const std::wstring& versionText, const std::string& token,
                                    const std::vector<std::string>& origins);
    // The script that lets getLocalApi answer, in the LocalApiPages of the local server at
    // `localApiPort` only; run after BridgeScript.
    static std::string LocalApiScript(int localApiPort, const std::string& localApiKey);
    // Whether `url`'s origin is one of `origins`.
    static bool IsAllowed(const std::vector<std::wstring>& origins, const std::wstring& url);

private:
    static void OnMessage(WebKitUserContentManager* manager, WebKitJavascriptResult* result,
                          ScriptCallbackHandler* self);
    void Deliver(const std::string& message);

    CefClientHandler& handler_;
    wxWebView* browser_;
    WebKitWebView* native_;
    WebKitUserContentManager* content_;
    std::vector<std::wstring> origins_;
    std::string token_;
};

}  // namespace gui
