#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

struct mg_connection;

namespace mdl::webserver {

// The files of the document root as the local web server hands them out: regular files only (no
// folder is listed), never cached, each with a policy that lets script come from this server and
// from the provisioned collaboration library's origin alone. The library's exact address is a
// document of its own, the one place the collaboration pages take it from: an address in a page's
// query names no script. Thread-safe: workers serve, the GUI thread sets the library.
class StaticPages {
public:
    // The document holding the library's address: {"url": "..."}, "" while none is provisioned.
    static constexpr const char* kLibraryPath = "/collab-library.json";
    // Files beyond this are not served.
    static constexpr std::uintmax_t kMaxFileBytes = 8u << 20;

    explicit StaticPages(std::filesystem::path root);

    // Writes the whole reply to a GET (or, with `head`, a HEAD) of the decoded `path`; answers
    // its status.
    int Serve(mg_connection* conn, const std::string& path, bool head) const;

    // The collaboration library's address; one that is neither https nor on this computer, or
    // that holds characters no address has, counts as none.
    void SetLibrary(const std::string& url);
    std::string Library() const;
    // The Content-Security-Policy every served file carries.
    std::string SecurityPolicy() const;

    // The file under the root that `path` names; none for folders, missing files, paths that
    // leave the root and paths with a backslash or NUL.
    std::optional<std::filesystem::path> Resolve(const std::string& path) const;

private:
    const std::filesystem::path root_;
    mutable std::mutex mutex_;
    std::string library_;
    std::string libraryOrigin_;
};

}  // namespace mdl::webserver
