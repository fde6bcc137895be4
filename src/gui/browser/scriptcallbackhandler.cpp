#include "browser/scriptcallbackhandler.h"

#include <cstdio>
#include <random>
#include <sstream>

#include <webkit2/webkit2.h>
#include <wx/webview.h>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "browser/cefclienthandler.h"
#include "engine/http/urlorigin.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"

namespace gui {

namespace {

orlisk::LogChannel g_bridgeChannel(L"gui");

// The text as a JavaScript string literal in single quotes.
std::string ScriptString(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (c == '\'' || c == '\\') {
            quoted += '\\';
            quoted += c;
        } else if (byte < 0x20 || c == '<') {
            char escape[8];
            std::snprintf(escape, sizeof escape, "\\x%02x", byte);
            quoted += escape;
        } else {
            quoted += c;
        }
    }
    return quoted + "'";
}

std::string RandomToken() {
    std::random_device device;
    std::string token;
    for (int i = 0; i < 4; ++i) {
        char word[16];
        std::snprintf(word, sizeof word, "%08x", static_cast<unsigned>(device()));
        token += word;
    }
    return token;
}

// WebKit's URL patterns for the origins: scheme, host and any path. They cannot name a port.
std::vector<std::string> Patterns(const std::vector<std::wstring>& origins) {
    std::vector<std::string> patterns;
    for (const std::wstring& origin : origins) {
        const auto parsed = mdl::UrlOrigin::Parse(origin);
        if (!parsed) continue;
        patterns.push_back(parsed->scheme + "://" + parsed->host + "/*");
    }
    return patterns;
}

// The origins as the script compares them: "scheme://host:port".
std::vector<std::string> ScriptOrigins(const std::vector<std::wstring>& origins) {
    std::vector<std::string> texts;
    for (const std::wstring& origin : origins) {
        const auto parsed = mdl::UrlOrigin::Parse(origin);
        if (parsed) {
            texts.push_back(parsed->scheme + "://" + parsed->host + ":" +
                            std::to_string(parsed->port));
        }
    }
    return texts;
}

}  // namespace

ScriptCallbackHandler::ScriptCallbackHandler(CefClientHandler& handler, wxWebView* browser,
                                             WebKitWebView* native, const std::wstring& versionText,
                                             std::vector<std::wstring> origins, int localApiPort,
                                             const std::string& localApiKey)
    : handler_(handler),
      browser_(browser),
      native_(native),
      content_(webkit_web_view_get_user_content_manager(native)),
      origins_(std::move(origins)),
      token_(RandomToken()) {
    g_object_ref(content_);
    g_signal_connect(content_, (std::string("script-message-received::") + kHandlerName).c_str(),
                     G_CALLBACK(OnMessage), this);
    webkit_user_content_manager_register_script_message_handler(content_, kHandlerName);
    const std::vector<std::string> patterns = Patterns(origins_);
    if (patterns.empty()) return;
    std::vector<const gchar*> allow;
    for (const std::string& pattern : patterns) allow.push_back(pattern.c_str());
    allow.push_back(nullptr);
    WebKitUserScript* script =
        webkit_user_script_new(BridgeScript(versionText, token_, ScriptOrigins(origins_)).c_str(),
                               WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow.data(), nullptr);
    webkit_user_content_manager_add_script(content_, script);
    webkit_user_script_unref(script);
    if (localApiPort <= 0 || localApiKey.empty()) return;
    // The key goes only into the loading pages' own script: in any other page's it could be read
    // back from the function's source text.
    std::vector<std::string> pages;
    for (const char* host : {"127.0.0.1", "localhost"}) {
        for (const std::string& path : LocalApiPages())
            pages.push_back(std::string("http://") + host + path + "*");
    }
    std::vector<const gchar*> pagePatterns;
    for (const std::string& pattern : pages) pagePatterns.push_back(pattern.c_str());
    pagePatterns.push_back(nullptr);
    WebKitUserScript* api = webkit_user_script_new(
        LocalApiScript(localApiPort, localApiKey).c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, pagePatterns.data(), nullptr);
    webkit_user_content_manager_add_script(content_, api);
    webkit_user_script_unref(api);
}

const std::vector<std::string>& ScriptCallbackHandler::LocalApiPages() {
    static const std::vector<std::string> pages{"/loading.html", "/loadingcollab.html"};
    return pages;
}

std::string ScriptCallbackHandler::LocalApiScript(int localApiPort,
                                                  const std::string& localApiKey) {
    std::string paths = "[";
    for (const std::string& path : LocalApiPages())
        paths += (paths.size() > 1 ? "," : "") + ScriptString(path);
    paths += "]";
    const std::string port = std::to_string(localApiPort);
    return "(function() {"
           " if (location.protocol !== 'http:' || location.port !== '" +
           port +
           "' ||"
           "   (location.hostname !== '127.0.0.1' && location.hostname !== 'localhost') ||"
           "   " +
           paths +
           ".indexOf(location.pathname) < 0 || !window.OrliskDialcraft) return;"
           " window.OrliskDialcraft.getLocalApi = function() { return { port: " +
           port + ", key: " + ScriptString(localApiKey) +
           " }; };"
           "})();";
}

ScriptCallbackHandler::~ScriptCallbackHandler() {
    g_signal_handlers_disconnect_by_data(content_, this);
    webkit_user_content_manager_unregister_script_message_handler(content_, kHandlerName);
    webkit_user_content_manager_remove_all_scripts(content_);
    g_object_unref(content_);
}

std::string ScriptCallbackHandler::BridgeScript(const std::wstring& versionText,
                                                const std::string& token,
                                                const std::vector<std::string>& origins) {
    std::string allowed = "[";
    for (const std::string& origin : origins) {
        allowed += (allowed.size() > 1 ? "," : "") + ScriptString(origin);
    }
    allowed += "]";
    // The handler and token live only in this closure: a page that overwrites the globals
    // later reaches neither. WebKit's patterns match any port of an allowed host, so the page
    // checks its own origin first.
    return "(function() {"
           " var here = location.protocol + '//' + location.hostname + ':' +"
           "   (location.port || (location.protocol === 'https:' ? '443' : '80'));"
           " if (" +
           allowed +
           ".indexOf(here) < 0) return;"
           " var handler = window.webkit.messageHandlers." +
           std::string(kHandlerName) +
           ";"
           " var token = " +
           ScriptString(token) +
           ";"
           " var post = function(text) {"
           "   handler.postMessage(JSON.stringify({token: token, request: String(text)}));"
           " };"
           " window.cefQuery = function(query) {"
           "   if (query && query.request !== undefined) post(query.request);"
           " };"
           " window.OrliskDialcraft = {"
           "   getVersion: function() { return " +
           ScriptString(orlisk::ToNarrowString(versionText)) +
           "; },"
           "   CallUri: function(uri) {"
           "     OrliskDialcraft.sendQuery({ eventType: 'CallUri', uri: uri });"
           "   },"
           "   onCallUri: function() {},"
           "   CloseWindow: function() {"
           "     OrliskDialcraft.sendQuery({ eventType: 'CloseWindow' });"
           "   },"
           "   sendQuery: function(obj) {"
           "     if (!obj) return;"
           "     window.cefQuery({ request: JSON.stringify(obj), persistent: false,"
           "       onSuccess: function(response) {}, onFailure: function(code, message) {} });"
           "   },"
           "   getLocalApi: function() { return null; }"
           " };"
           "})();";
}

bool ScriptCallbackHandler::IsAllowed(const std::vector<std::wstring>& origins,
                                      const std::wstring& url) {
    const auto origin = mdl::UrlOrigin::Parse(url);
    if (!origin) return false;
    for (const std::wstring& allowed : origins) {
        if (mdl::UrlOrigin::Parse(allowed) == origin) return true;
    }
    return false;
}

void ScriptCallbackHandler::OnMessage(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                      ScriptCallbackHandler* self) {
    JSCValue* value = webkit_javascript_result_get_js_value(result);
    if (!jsc_value_is_string(value)) {
        ORLISK_LOG(g_bridgeChannel, orlisk::sev::warning)
            << L"ScriptCallbackHandler: dropped a message that is no text";
        return;
    }
    gchar* text = jsc_value_to_string(value);
    self->Deliver(text != nullptr ? text : "");
    g_free(text);
}

void ScriptCallbackHandler::Deliver(const std::string& message) {
    const std::wstring page = orlisk::Utf8ToWideString(
        webkit_web_view_get_uri(native_) ? webkit_web_view_get_uri(native_) : "");
    std::string token, request;
    try {
        boost::property_tree::ptree tree;
        std::istringstream text(message);
        boost::property_tree::read_json(text, tree);
        token = tree.get<std::string>("token", "");
        request = tree.get<std::string>("request", "");
    } catch (const boost::property_tree::ptree_error&) {
        token.clear();
    }
    if (token.empty() || token != token_) {
        ORLISK_LOG(g_bridgeChannel, orlisk::sev::warning)
            << L"ScriptCallbackHandler: dropped a message without this view's token on " << page;
        return;
    }
    if (!IsAllowed(origins_, page)) {
        ORLISK_LOG(g_bridgeChannel, orlisk::sev::warning)
            << L"ScriptCallbackHandler: dropped a message while the page is off the allowed "
               L"origins: "
            << page;
        return;
    }
    handler_.OnScriptCallback(browser_, orlisk::Utf8ToWideString(request));
}

}  // namespace gui
