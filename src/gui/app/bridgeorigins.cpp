/*
 * Turns configured addresses into a list of origins without repeats: Collect passes the addresses
 * through OriginOf, which normalises or rejects them, and keeps the survivors in source order.
 */
#include "app/bridgeorigins.h"

#include <algorithm>

#include "engine/http/urlorigin.h"
#include "orliskutils/textconversion.h"

namespace {

// `address`'s origin, read as https when it names no scheme; empty when it does not parse or
// its scheme is plain http where only https counts.
std::wstring OriginOf(const std::wstring& address, bool httpsOnly) {
    if (address.empty()) return {};
    const auto origin = mdl::UrlOrigin::Parse(
        address.find(L"://") == std::wstring::npos ? L"https://" + address : address);
    // Plain http passes only when httpsOnly is false; schemes other than these two are refused
    // either way.
    if (!origin || (origin->scheme != "https" && (httpsOnly || origin->scheme != "http"))) {
        return {};
    }
    return orlisk::Utf8ToWideString(origin->scheme + "://" + origin->host + ":" +
                                    std::to_string(origin->port));
}

}  // namespace

std::vector<std::wstring> BridgeOrigins::Collect(const Sources& sources) {
    std::vector<std::wstring> origins;
    const auto add = [&origins](const std::wstring& origin) {
        if (!origin.empty() && std::find(origins.begin(), origins.end(), origin) == origins.end())
            origins.push_back(origin);
    };
    // Built by hand because the local server speaks plain http, which OriginOf refuses under
    // httpsOnly.
    if (sources.localServerPort > 0) {
        add(L"http://127.0.0.1:" + std::to_wstring(sources.localServerPort));
    }
    add(OriginOf(sources.serverAddress, true));
    add(OriginOf(sources.collaborationBase, true));
    add(OriginOf(sources.premiumAttendantUrl, false));
    for (const std::wstring& widget : sources.widgets) add(OriginOf(widget, true));
    add(OriginOf(sources.activationHost, true));
    return origins;
}
