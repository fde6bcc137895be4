/*
 * Turns a wide-string target into a single URI and hands it to GIO, which picks the handler. ToUri
 * first settles what GIO will see, and an empty result ends the call before anything is launched.
 * Both failure paths log the target and return false.
 */
#include "preferences/openwithdefaulthandler.h"

#include <gio/gio.h>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"

namespace mdl {

namespace {

orlisk::LogChannel g_launchChannel(L"unknown");

// The URI GIO is handed; "" when the target is neither an absolute path nor has a scheme.
std::string ToUri(const std::string& target) {
    if (!target.empty() && target.front() == '/') {
        gchar* uri = g_filename_to_uri(target.c_str(), nullptr, nullptr);
        if (uri == nullptr) return {};
        std::string result(uri);
        g_free(uri);
        return result;
    }
    // Parsed only as a test and freed at once: "notes.txt" has no scheme and gives "".
    gchar* scheme = g_uri_parse_scheme(target.c_str());
    if (scheme == nullptr) return {};
    g_free(scheme);
    return target;
}

}  // namespace

bool OpenWithDefaultHandler(const std::wstring& target) {
    const std::string uri = ToUri(orlisk::ToNarrowString(target));
    if (uri.empty()) {
        ORLISK_LOG(g_launchChannel, orlisk::sev::error)
            << L"OpenWithDefaultHandler: neither a URI nor an absolute path: " << target;
        return false;
    }
    GError* error = nullptr;
    const gboolean started = g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error);
    if (!started) {
        ORLISK_LOG(g_launchChannel, orlisk::sev::error)
            << L"OpenWithDefaultHandler: " << orlisk::Utf8ToWideString(error ? error->message : "")
            << L" for " << target;
        if (error != nullptr) g_error_free(error);
        return false;
    }
    return true;
}

}  // namespace mdl
