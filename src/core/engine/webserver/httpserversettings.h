#pragma once

#include <filesystem>
#include <string>
#include <unordered_set>
#include <vector>

namespace mdl::webserver {

// What the local web server is started with; the server keeps its own copy.
struct HttpServerSettings {
    // First port to listen on; 0: no web server.
    int port = 0;
    // Address to bind; empty: all interfaces (the program always gives loopback).
    std::wstring address;
    // On a bind failure, go on with the next port.
    bool tryNextPort = true;
    // Folder served as static files.
    std::wstring documentRoot;
    // Folder holding the per-user key; empty: the key's default folder.
    std::filesystem::path keyFolder;
    // Origins ("scheme://host[:port]") whose pages may call, besides the server's own.
    std::vector<std::string> allowedOrigins;
    // Event types passed to WebSocket clients; empty passes only "searchResult".
    std::unordered_set<std::string> eventFilter;
};

}  // namespace mdl::webserver
