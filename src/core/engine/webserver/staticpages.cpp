/*
 * Answers requests with either a file below the root or a small JSON document naming the
 * collaboration library. Serve picks the body, taking files only through Resolve, and then writes
 * header and body in one call. SetLibrary stores the address and its origin together under the
 * mutex; the address feeds the JSON document and the origin feeds the script policy sent with each
 * reply, 404 included.
 */
#include "engine/webserver/staticpages.h"

#include <civetweb.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <iterator>
#include <sstream>
#include <system_error>

#include "engine/webserver/accesspolicy.h"
#include "orliskutils/stringutils.h"

namespace mdl::webserver {

namespace {

bool IsLoopbackHttp(const std::string& origin) {
    for (const std::string host : {"http://127.0.0.1", "http://localhost", "http://[::1]"}) {
        if (origin == host || origin.starts_with(host + ":")) return true;
    }
    return false;
}

// An origin fit to stand in the policy header as it is.
bool IsPlainOrigin(const std::string& origin) {
    // A space or semicolon would add a source or start a new directive in the policy, so neither
    // is let through.
    return std::ranges::all_of(origin, [](unsigned char c) {
        return std::isalnum(c) || c == '.' || c == '-' || c == ':' || c == '/' || c == '[' ||
               c == ']';
    });
}

bool IsPrintable(const std::string& text) {
    return std::ranges::all_of(text, [](unsigned char c) { return c > 0x20 && c < 0x7f; });
}

const char* ReasonOf(int status) {
    switch (status) {
        case 200: return "OK";
        case 404: return "Not Found";
        default: return "";
    }
}

}  // namespace

StaticPages::StaticPages(std::filesystem::path root) : root_(std::move(root)) {}

// An unusable address clears both fields, so an earlier library does not stay in force.
void StaticPages::SetLibrary(const std::string& url) {
    const std::string origin = AccessPolicy::NormalizeOrigin(url);
    const bool usable = !origin.empty() && IsPrintable(url) && IsPlainOrigin(origin) &&
                        (origin.starts_with("https://") || IsLoopbackHttp(origin));
    std::lock_guard lock(mutex_);
    library_ = usable ? url : std::string();
    libraryOrigin_ = usable ? origin : std::string();
}

std::string StaticPages::Library() const {
    std::lock_guard lock(mutex_);
    return library_;
}

std::string StaticPages::SecurityPolicy() const {
    std::lock_guard lock(mutex_);
    return "script-src 'self'" + (libraryOrigin_.empty() ? std::string() : " " + libraryOrigin_) +
           "; object-src 'none'; base-uri 'none'";
}

std::optional<std::filesystem::path> StaticPages::Resolve(const std::string& path) const {
    if (root_.empty() || !path.starts_with('/') || path.find('\\') != std::string::npos ||
        path.find('\0') != std::string::npos)
        return std::nullopt;
    std::error_code error;
    const auto root = std::filesystem::canonical(root_, error);
    if (error) return std::nullopt;
    // The last part of the path need not exist here. If the remainder is itself absolute, as in
    // "//etc/x", the join discards the root, and the containment check below has to catch that.
    const auto file = std::filesystem::weakly_canonical(root / path.substr(1), error);
    if (error) return std::nullopt;
    // The file must lie inside the root, whatever links or dot segments the path holds.
    const auto [rootEnd, fileAt] =
        std::mismatch(root.begin(), root.end(), file.begin(), file.end());
    // Paths are compared by component, not by character: with root /srv/www, the file
    // /srv/www2/a.js differs at the last root component and is refused, though its text begins
    // with the root's.
    if (rootEnd != root.end() || fileAt == file.end()) return std::nullopt;
    if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
    return file;
}

int StaticPages::Serve(mg_connection* conn, const std::string& path, bool head) const {
    int status = 200;
    std::error_code error;
    std::string body, type = "application/json";
    // Tested before the file system, so a file of this name under the root is never served.
    if (path == kLibraryPath) {
        body = "{\"url\": " + orlisk::JsonQuote(Library()) + "}\n";
    } else if (const auto file = Resolve(path);
               file && std::filesystem::file_size(*file, error) <= kMaxFileBytes && !error) {
        std::ifstream in(*file, std::ios::binary);
        body.assign(std::istreambuf_iterator<char>(in), {});
        type = mg_get_builtin_mime_type(file->filename().c_str());
    } else {
        status = 404;
        body = "not found\n";
        type = "text/plain";
    }
    std::ostringstream reply;
    reply << "HTTP/1.1 " << status << ' ' << ReasonOf(status) << "\r\nContent-Type: " << type
          << "\r\nContent-Length: " << body.size()
          << "\r\nCache-Control: no-store\r\nX-Content-Type-Options: nosniff"
             "\r\nContent-Security-Policy: "
          << SecurityPolicy() << "\r\n\r\n";
    // For HEAD the length above still counts the body that is left out here.
    if (!head) reply << body;
    const std::string text = reply.str();
    mg_write(conn, text.data(), text.size());
    return status;
}

}  // namespace mdl::webserver
