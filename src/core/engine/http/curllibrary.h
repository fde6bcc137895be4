#pragma once

#include <curl/curl.h>

#include <string>

#include "platform/sharedlibrary.h"

// The libcurl functions the HTTP client calls, each named without its "curl_" prefix.
// clang-format off
#define DIALCRAFT_CURL_FUNCTIONS(X) \
    X(global_init) \
    X(easy_init) X(easy_cleanup) X(easy_setopt) X(easy_getinfo) X(easy_strerror) \
    X(slist_append) X(slist_free_all) \
    X(multi_init) X(multi_cleanup) X(multi_add_handle) X(multi_remove_handle) X(multi_perform) \
    X(multi_poll) X(multi_info_read) X(multi_strerror) \
    X(share_init) X(share_setopt) X(share_cleanup)
// clang-format on

namespace mdl {

// libcurl, opened the first time the process makes an HTTP transfer rather than at start: it
// and the libraries it brings (some two dozen: HTTP/2, SSH, LDAP, Kerberos, IDN, compression)
// are most of what the dynamic loader would otherwise map before main. Any thread.
class CurlLibrary {
public:
    static constexpr const char* kFileName = "libcurl.so.4";

    // The process's libcurl, opened and initialised (curl_global_init) by the first call. Throws
    // std::runtime_error naming the library and the reason when it cannot be had; every later
    // call throws the same.
    static const CurlLibrary& Get();

    // Opens `file` and resolves every function; throws std::runtime_error naming the file and
    // the reason (not found, a function missing). Does not initialise the library.
    explicit CurlLibrary(std::string file);

#define DIALCRAFT_CURL_FUNCTION(name) decltype(&::curl_##name) name = nullptr;
    DIALCRAFT_CURL_FUNCTIONS(DIALCRAFT_CURL_FUNCTION)
#undef DIALCRAFT_CURL_FUNCTION

private:
    SharedLibrary library_;
};

}  // namespace mdl
