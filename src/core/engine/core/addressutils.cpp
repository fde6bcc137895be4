#include "engine/core/addressutils.h"

#include <algorithm>
#include <cwctype>
#include <vector>

#include <boost/algorithm/string/split.hpp>
#include <boost/tokenizer.hpp>

#include "engine/core/iremotesettings.h"
#include "engine/core/iremotesettingsmanager.h"
#include "engine/core/iuseraccount.h"
#include "orliskutils/base64.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/validators.h"
#include "sipstack/message/extensionparameter.h"
#include "sipstack/message/parseexception.h"

namespace mdl {
namespace {

// A tel: URI as a SIP URI on the domain's host, so that it can be routed through the server
// (RFC 3261 19.1.6): the number as user part, user=phone, the tel: parameters carried over.
sip::Uri TelOnDomain(const sip::Uri& tel, const std::wstring& domain) {
    sip::Uri sipUri("sip:" + orlisk::WideToNarrow(domain));
    sipUri.user() = tel.user();
    sipUri.param(sip::p_user) = "phone";
    for (const sip::Parameter& parameter : tel.getParameters()) {
        const sip::ExtensionParameter name(parameter.name);
        if (parameter.quoted) {
            sipUri.setQuoted(name, parameter.value);
        } else {
            sipUri.param(name) = parameter.value;
        }
    }
    return sipUri;
}

std::wstring AccountDomain(IUserAccount& account) {
    IRemoteSettingsManager* manager = account.GetRemoteSettingsManager();
    const auto settings = manager ? manager->GetRemoteSettings() : nullptr;
    return settings ? settings->GetDomain(L"") : std::wstring();
}

std::wstring LowerAscii(std::wstring text) {
    for (wchar_t& c : text) {
        if (c >= L'A' && c <= L'Z') c = static_cast<wchar_t>(c - L'A' + L'a');
    }
    return text;
}

}  // namespace

void NormalizeContactUri(const std::wstring& domain, const std::wstring& text, sip::NameAddr& out) {
    // Whatever a dial string cannot hold would otherwise end up in the user part or the display
    // name, sent on and shown as it stands.
    if (!orlisk::IsDialString(text))
        throw sip::ParseException("not a number or address to dial",
                                  orlisk::ToNarrowString(text.substr(0, 64)), 0);
    std::wstring work = text;
    std::erase_if(work, [](wchar_t c) { return c == L'"' || std::iswspace(c); });
    const std::string displayName = orlisk::ToNarrowString(text);

    if (orlisk::IsValidPhoneNumber(work)) {
        const sip::Uri tel("tel:" + orlisk::WideToNarrow(orlisk::StripNonDialCharacters(work)));
        out.uri() = TelOnDomain(tel, domain);
    } else {
        if (work.find(L'@') == std::wstring::npos) work += L"@" + domain;
        if (!work.starts_with(L"sip:") && !work.starts_with(L"sips:") && !work.starts_with(L"<")) {
            work = L"sip:" + work;
        }
        out = sip::NameAddr(orlisk::WideToNarrow(work));
    }
    out.displayName() = displayName;
}

void NormalizeContactUri(IUserAccount& account, const std::wstring& text, sip::NameAddr& out) {
    NormalizeContactUri(AccountDomain(account), text, out);
}

bool TelToSipNameAddr(IUserAccount& account, const sip::NameAddr& in, sip::NameAddr& out) {
    sip::NameAddr converted = in;
    if (in.uri().scheme() == "tel") converted.uri() = TelOnDomain(in.uri(), AccountDomain(account));
    out = converted;
    return true;
}

bool ParseUri(const std::wstring& text, sip::Uri& out) {
    out = sip::Uri(orlisk::WideToNarrow(text));
    return true;
}

std::wstring NameAddrToString(const sip::NameAddr& nameAddr) {
    return orlisk::ToWideString(nameAddr.toString());
}

std::wstring NameAddrToString(const sip::Uri& uri) { return orlisk::ToWideString(uri.toString()); }

std::wstring GetCalendarName(const std::wstring& text) {
    std::vector<std::wstring> entries;
    if (text.find(L',') == std::wstring::npos) {
        entries.push_back(text);
    } else {
        const boost::escaped_list_separator<wchar_t> separator(L'\\', L',', L'"');
        const boost::tokenizer<boost::escaped_list_separator<wchar_t>, std::wstring::const_iterator,
                               std::wstring>
            tokens(text, separator);
        entries.assign(tokens.begin(), tokens.end());
    }
    for (const std::wstring& entry : entries) {
        std::vector<std::wstring> parts;
        boost::algorithm::split(parts, entry, [](wchar_t c) { return c == L'='; });
        if (parts.size() >= 2 && LowerAscii(parts[0]) == L"calendar") return parts[1];
    }
    return L"calendar";
}

std::wstring Base64DecodeToWide(const std::wstring& text) {
    return orlisk::ToWideString(orlisk::Base64Decode(orlisk::WideToNarrow(text)));
}

}  // namespace mdl
