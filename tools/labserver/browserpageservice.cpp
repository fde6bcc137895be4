#include "browserpageservice.h"

#include <algorithm>
#include <cctype>
#include <string>
#include <string_view>

namespace labserver {

namespace {

HttpResponse Page(const std::string& title, const std::string& body) {
    return HttpResponse::Text(200,
                              "<!DOCTYPE html><html><head><meta charset='utf-8'><title>" + title +
                                  "</title></head><body>" + body + "</body></html>",
                              "text/html; charset=utf-8");
}

// Query values end up inside HTML attributes and script strings: only plain URL characters pass.
bool PlainUrlText(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](unsigned char c) {
        return std::isalnum(c) || std::string_view("/:._-?=&%").find(c) != std::string_view::npos;
    });
}

}  // namespace

void BrowserPageService::AddRoutes(Router& router) {
    // The premium attendant's page: its title must never become the tab's label.
    router.Add("GET", "/premium-attendant/", [](const HttpRequest&, const std::smatch&) {
        // Its script reports back once the page runs, with what it sees of the program's bridge.
        return Page("Lab switchboard",
                    "<h1 id='board'>Lab switchboard</h1><p>No calls</p>"
                    "<script>fetch('/premium-attendant/seen?bridge=' + typeof "
                    "window.OrliskDialcraft);</script>");
    });
    router.Add("GET", "/browser/bridge", [](const HttpRequest&, const std::smatch&) {
        return Page("Bridge", "<p id='state'>bridge page</p><meta id='orlisk:enable' content=''>");
    });
    router.Add("GET", "/browser/frame", [](const HttpRequest& request, const std::smatch&) {
        const std::string src = request.QueryValue("src");
        if (!PlainUrlText(src)) return HttpResponse::Text(400, "bad src\n");
        // What the inner frame reports of itself comes back through the host's own bridge.
        return Page("Frame host",
                    "<p>host</p><script>window.addEventListener('message', function(e) {"
                    " if (window.OrliskDialcraft) OrliskDialcraft.sendQuery({eventType: 'FrameSaw',"
                    " saw: String(e.data)}); });</script><iframe id='inner' src='" +
                        src + "'></iframe>");
    });
    // A page of no trusted origin (when asked on the second listener) trying the bridge.
    router.Add("GET", "/browser/foreign", [](const HttpRequest&, const std::smatch&) {
        return Page(
            "pending",
            "<script>var saw = typeof window.OrliskDialcraft + ' ' + typeof window.cefQuery;"
            " var h = window.webkit && window.webkit.messageHandlers &&"
            " window.webkit.messageHandlers.dialcraft;"
            " if (h) { h.postMessage(JSON.stringify({token: '',"
            " request: '{\"eventType\":\"CloseWindow\"}'}));"
            " h.postMessage('{\"eventType\":\"CloseWindow\"}'); }"
            " document.title = 'foreign ' + saw;"
            " if (window.parent !== window) window.parent.postMessage(saw, '*');</script>");
    });
    router.Add("GET", "/browser/selfnav", [](const HttpRequest& request, const std::smatch&) {
        const std::string to = request.QueryValue("to");
        if (to.empty() || to[0] != '/' || !PlainUrlText(to)) {
            return HttpResponse::Text(400, "bad to\n");
        }
        return Page("Moving on", "<script>window.onload = function() { location.href = '" + to +
                                     "'; };</script>");
    });
    router.Add("GET", "/browser/subresource", [](const HttpRequest&, const std::smatch&) {
        return Page("Missing image", "<img src='/test/status/404'><p>image above</p>");
    });
    router.Add("GET", "/browser/auth", [](const HttpRequest& request, const std::smatch&) {
        if (request.headers.find("authorization") == request.headers.end()) {
            return HttpResponse::BasicChallenge("lab pages");
        }
        return Page("Signed in", "<p>signed in</p>");
    });
    router.Add("GET", "/browser/download", [](const HttpRequest& request, const std::smatch&) {
        const std::string name = request.QueryValue("name");
        if (name.empty() || name.find_first_of("\"\r\n") != std::string::npos) {
            return HttpResponse::Text(400, "bad name\n");
        }
        HttpResponse response =
            HttpResponse::Text(200, "downloaded from the lab\n", "application/octet-stream");
        response.headers.emplace_back("Content-Disposition",
                                      "attachment; filename=\"" + name + "\"");
        return response;
    });
    router.Add("GET", "/browser/popup", [](const HttpRequest&, const std::smatch&) {
        return Page("Pop-up", "<a id='out' target='_blank' href='/browser/bridge?opened'>open</a>");
    });
    // The collaboration service's script library as the program's collaboration pages load it:
    // it shows which view runs for whom, keeps what the program asks of the page in
    // window.collabCalls, tells the lab's journal of each (POST /collab/called?view=V&name=N) and
    // reports the page events a test set for its view.
    router.Add("GET", "/collab/sdk.js", [](const HttpRequest&, const std::smatch&) {
        return HttpResponse::Text(
            200,
            "window.collabService = function (view, options, page) {\n"
            "  var calls = window.collabCalls = [];\n"
            "  document.getElementById('collab').textContent = view + ' for ' +\n"
            "    options.uniqueId + (options.access_token ? ' with a token' : ' without a "
            "token');\n"
            "  var service = {};\n"
            "  ['startTimelineUsingService', 'markCurrentChatBinderAsReadUsingService',\n"
            "   'markCurrentStreamBinderAsReadUsingService', 'getChats', 'getStreams',\n"
            "   'showKolvexViewAllMeets']\n"
            "    .forEach(function (name) { service[name] = function () {\n"
            "      calls.push([name].concat(Array.prototype.slice.call(arguments)));\n"
            "      navigator.sendBeacon(new URL('/collab/called?view=' + encodeURIComponent(view)\n"
            "        + '&name=' + encodeURIComponent(name), collabLibrary).href); }; });\n"
            "  window.collabReport = page.report;\n"
            "  collabLoad('/collab/events.js?view=' + encodeURIComponent(view));\n"
            "  return service;\n"
            "};\n"
            "var collabLibrary = document.currentScript.src;\n"
            "function collabLoad(path) {\n"
            "  var script = document.createElement('script');\n"
            "  script.src = new URL(path, collabLibrary).href;\n"
            "  document.head.appendChild(script);\n"
            "}\n",
            "application/javascript");
    });
    // A beacon: it goes out even when the page asked is left at once.
    router.Add("POST", "/collab/called",
               [](const HttpRequest&, const std::smatch&) { return HttpResponse::Text(200, ""); });
    // A local page of the program's local web API as a browser runs it: a request with the key and
    // a socket, both to the port its query names; the outcomes go into #result, then the title,
    // and each is posted back to the page's own origin, where the journal keeps it for a test to
    // wait on. Saved elsewhere, the same page probes from another origin.
    router.Add("GET", "/browser/localapi", [](const HttpRequest&, const std::smatch&) {
        return Page("probing",
                    "<pre id='result'></pre><script>"
                    "var q = new URLSearchParams(location.search);"
                    "var api = '127.0.0.1:' + q.get('port');"
                    "var out = document.getElementById('result');"
                    "var left = 2;"
                    "function report(line) { out.textContent += line + '\\n';"
                    " fetch('/browser/localapi/result', {method: 'POST', body: line});"
                    " if (--left === 0) document.title = 'done'; }"
                    "fetch('http://' + api + '/api/remotecalls', {headers: {'X-Dialcraft-Key': "
                    "q.get('key')}})"
                    ".then(function(r) { report('fetch ' + r.status); },"
                    " function() { report('fetch refused'); });"
                    "var socket = new WebSocket('ws://' + api + '/ws?key=' + "
                    "encodeURIComponent(q.get('key')));"
                    "socket.onopen = function() { report('socket open'); socket.close(); };"
                    "socket.onerror = function() { report('socket refused'); };"
                    "</script>");
    });
    router.Add("POST", "/browser/localapi/result",
               [](const HttpRequest&, const std::smatch&) { return HttpResponse::Text(200, ""); });
}

}  // namespace labserver
