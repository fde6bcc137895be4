#include "engine/http/curllibrary.h"

#include <memory>
#include <stdexcept>

namespace mdl {

namespace {

struct OpenedCurl {
    const CurlLibrary* library = nullptr;
    std::string error;
};

OpenedCurl OpenCurl() {
    try {
        auto curl = std::make_unique<CurlLibrary>(CurlLibrary::kFileName);
        const CURLcode result = curl->global_init(CURL_GLOBAL_ALL);
        if (result != CURLE_OK) {
            return {nullptr,
                    std::string("libcurl initialisation failed: ") + curl->easy_strerror(result)};
        }
        return {curl.release(), {}};
    } catch (const std::exception& e) {
        return {nullptr, e.what()};
    }
}

}  // namespace

CurlLibrary::CurlLibrary(std::string file) : library_(std::move(file)) {
#define DIALCRAFT_CURL_FUNCTION(name) library_.Resolve(name, "curl_" #name);
    DIALCRAFT_CURL_FUNCTIONS(DIALCRAFT_CURL_FUNCTION)
#undef DIALCRAFT_CURL_FUNCTION
}

const CurlLibrary& CurlLibrary::Get() {
    // Never destroyed: an HTTP thread left behind at exit may still call into it.
    static const OpenedCurl opened = OpenCurl();
    if (!opened.library) throw std::runtime_error(opened.error);
    return *opened.library;
}

}  // namespace mdl
