/*
 * Turns the text of a link into a UriRequest and applies what it asks. Parse reads the scheme
 * first and lets it choose one of two paths: the query of an activation link, or the dial string
 * of a call link. On both, `kind` is set last and only if something usable was found, so a caller
 * can test `kind` alone. Applying is a separate step, because the host needs a yes from the
 * callback first.
 */
#include "app/urirequest.h"

#include "calls/postdialdigitsender.h"
#include "engine/settings/appsettings.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/urlescape.h"

namespace {

orlisk::LogChannel channel(L"general");

// The scheme of an RFC 3986 URI (letter, then letters, digits, "+", "-", "."), or empty.
std::wstring SchemeOf(const std::wstring& text) {
    const auto colon = text.find(L':');
    if (colon == std::wstring::npos || colon == 0) return {};
    // Compared by range rather than with iswalpha, so the result is ASCII only and does not depend
    // on the locale.
    const auto isAlpha = [](wchar_t c) {
        return (c >= L'a' && c <= L'z') || (c >= L'A' && c <= L'Z');
    };
    if (!isAlpha(text[0])) return {};
    for (std::size_t i = 1; i < colon; ++i) {
        const wchar_t c = text[i];
        if (!isAlpha(c) && !(c >= L'0' && c <= L'9') && c != L'+' && c != L'-' && c != L'.')
            return {};
    }
    return text.substr(0, colon);
}

void ReadActivationQuery(const std::wstring& text, UriRequest& request) {
    const auto mark = text.find(L'?');
    if (mark == std::wstring::npos) return;
    std::wstring query = text.substr(mark + 1);
    query = query.substr(0, query.find(L'#'));
    std::size_t start = 0;
    // `<=` gives an empty query one round with an empty key, which matches nothing. For "a=1&b=2"
    // (size 7) the fields start at 0 and 4; the last `end` is 7, so `start` becomes 8 and the loop
    // ends.
    while (start <= query.size()) {
        const auto end = std::min(query.find(L'&', start), query.size());
        const std::wstring field = query.substr(start, end - start);
        const auto equals = field.find(L'=');
        const std::wstring key = field.substr(0, equals);
        // A field without "=" still counts as named, with an empty value; of a repeated key the
        // last one stays.
        const std::wstring value = equals == std::wstring::npos ? L"" : field.substr(equals + 1);
        if (key == L"activationHost") request.activationHost = value;
        if (key == L"useActivation") request.useActivation = value;
        start = end + 1;
    }
}

}  // namespace

UriRequest UriRequest::Parse(const std::wstring& text) {
    UriRequest request;
    const std::wstring scheme = SchemeOf(text);
    if (scheme == L"orlisk") {
        ReadActivationQuery(text, request);
        if (request.activationHost || request.useActivation) request.kind = Kind::Activation;
    } else if (scheme == L"callto" || scheme == L"tel") {
        request.dialString = ExtractDialString(text, scheme);
        if (!request.dialString.empty()) request.kind = Kind::Dial;
    }
    return request;
}

std::wstring UriRequest::ExtractDialString(std::wstring text, const std::wstring& scheme) {
    const std::wstring prefix = scheme + L":";
    if (text.starts_with(prefix)) text.erase(0, prefix.size());
    // For "tel:/12" the rest is "/12", its last slash is at 0 and the result is empty; "12/34"
    // keeps its slash.
    const auto lastSlash = text.rfind(L'/');
    if (lastSlash == 0) text.clear();
    // Each round either removes an escape or leaves the text as it was, which ends the loop.
    while (text.find(L'%') != std::wstring::npos) {
        std::wstring decoded = orlisk::UrlUnescape(text, true);
        if (decoded == text) break;
        text = std::move(decoded);
    }
    return text;
}

UriRequest::DialParts UriRequest::SplitPostDial(const std::wstring& dialString) {
    auto split = gui::PostDialDigitSender::Split(dialString);
    return {std::move(split.number), std::move(split.postDialDigits)};
}

void UriRequest::ApplyActivation(
    AppSettings& settings, const std::function<bool(const std::wstring& host)>& confirmHost) const {
    if (kind != Kind::Activation) return;
    if (activationHost) {
        if (confirmHost(*activationHost)) {
            settings.SetActivationHost(*activationHost);
        } else {
            ORLISK_LOG(channel, orlisk::sev::info)
                << L"Activation host from a link refused: " << *activationHost;
        }
    }
    if (useActivation) settings.SetUseActivation(*useActivation);
}
