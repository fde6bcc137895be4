#include "sipstack/message/uri.h"

#include <algorithm>
#include <string_view>
#include <tuple>

#include "sipstack/message/hostport.h"
#include "sipstack/message/parsebuffer.h"
#include "sipstack/message/sipchars.h"
#include "sipstack/message/sipmessage.h"
#include "sipstack/message/urltext.h"

namespace sip {
namespace {

bool IsSchemeChar(char c) { return chars::IsAlnum(c) || c == '+' || c == '-' || c == '.'; }

// RFC 3261 25.1: user and password characters (unreserved, escaped, user-unreserved), and
// hname / hvalue characters (hnv-unreserved, unreserved, escaped).
constexpr chars::CharSet kUserChars{true, "-_.!~*'()%&=+$,;?/"};
constexpr chars::CharSet kPasswordChars{true, "-_.!~*'()%&=+$,"};
constexpr chars::CharSet kHeaderChars{true, "-_.!~*'()[]/?:+$%"};

bool IsUserChar(char c) { return kUserChars.contains(c); }
bool IsPasswordChar(char c) { return kPasswordChars.contains(c); }
bool IsHeaderChar(char c) { return kHeaderChars.contains(c); }

// The parameters that RFC 3261 19.1.4 says must match when either URI has them.
const ExtensionParameter* const kSignificant[] = {&p_user, &p_ttl, &p_method, &p_maddr,
                                                  &p_transport};

bool IsSignificant(const std::string& name) {
    for (const ExtensionParameter* p : kSignificant) {
        if (chars::IEquals(p->getName(), name)) {
            return true;
        }
    }
    return false;
}

void RequireChars(ParseBuffer& pb, std::string_view text, bool (*ok)(char), std::string_view what) {
    for (char c : text) {
        if (!ok(c)) {
            pb.fail("invalid character in " + std::string(what));
        }
    }
    if (!urltext::HasValidEscapes(text)) {
        pb.fail("invalid escape in " + std::string(what));
    }
}

}  // namespace

// Embedded headers compare as a set: their order does not matter (RFC 3261 19.1.4).
std::vector<std::pair<std::string, std::string>> Uri::SortedHeaders(const Uri& uri) {
    auto headers = uri.embedded().headerTexts();
    for (auto& header : headers) {
        header.first = chars::ToLower(header.first);
    }
    std::sort(headers.begin(), headers.end());
    return headers;
}

Uri::Uri() = default;
Uri::Uri(std::string_view text) { parse(text); }
Uri::Uri(Uri&&) noexcept = default;
Uri& Uri::operator=(Uri&&) noexcept = default;
Uri::~Uri() = default;

Uri::Uri(const Uri& other)
    : Parameters(other),
      mScheme(other.mScheme),
      mUser(other.mUser),
      mPassword(other.mPassword),
      mHost(other.mHost),
      mPort(other.mPort),
      mOpaque(other.mOpaque),
      mEmbeddedText(other.mEmbeddedText),
      mEmbedded(other.mEmbedded ? std::make_unique<SipMessage>(*other.mEmbedded) : nullptr) {}

Uri& Uri::operator=(const Uri& other) {
    if (this != &other) {
        Uri copy(other);
        *this = std::move(copy);
    }
    return *this;
}

bool Uri::isSip() const {
    return chars::IEquals(mScheme, "sip") || chars::IEquals(mScheme, "sips");
}

void Uri::parse(std::string_view text) {
    // Cleared in place (no new value to move in): most URIs parsed into are new ones.
    mUser.clear();
    mPassword.clear();
    mHost.clear();
    mPort = 0;
    mOpaque.clear();
    mEmbeddedText.clear();
    mEmbedded.reset();
    clearParameters();
    ParseBuffer pb(text, "Uri");
    mScheme = pb.takeWhile(IsSchemeChar);
    if (mScheme.empty() || !chars::IsAlpha(mScheme.front())) {
        pb.fail("expected URI scheme");
    }
    pb.expect(':');
    if (isSip()) {
        parseSip(pb);
    } else if (chars::IEquals(mScheme, "tel")) {
        mUser = pb.takeUntil(";");
        RequireChars(pb, mUser, IsUserChar, "telephone number");
        if (mUser.empty()) {
            pb.fail("empty telephone number");
        }
        parseParameters(pb, Syntax::Uri);
    } else {
        mOpaque = pb.rest();
        pb.advance(mOpaque.size());
        for (char c : mOpaque) {
            if (static_cast<unsigned char>(c) <= ' ' || c == '<' || c == '>' || c == '"') {
                pb.fail("invalid character in URI");
            }
        }
    }
    if (!pb.eof()) {
        pb.fail("unexpected text after URI");
    }
}

void Uri::parseSip(ParseBuffer& pb) {
    const std::size_t at = pb.rest().find('@');
    if (at != std::string_view::npos) {
        std::string_view userinfo = pb.rest().substr(0, at);
        const std::size_t colon = userinfo.find(':');
        mUser = userinfo.substr(0, colon);
        RequireChars(pb, mUser, IsUserChar, "user");
        if (colon != std::string_view::npos) {
            mPassword = userinfo.substr(colon + 1);
            RequireChars(pb, mPassword, IsPasswordChar, "password");
        }
        if (mUser.empty()) {
            pb.fail("empty user");
        }
        pb.advance(at + 1);
    }
    mHost = hostport::TakeHost(pb);
    if (pb.skipIf(':')) {
        mPort = hostport::TakePort(pb);
    }
    parseParameters(pb, Syntax::Uri);
    if (pb.skipIf('?')) {
        mEmbeddedText =
            pb.takeWhile([](char c) { return IsHeaderChar(c) || c == '=' || c == '&'; });
        if (!urltext::HasValidEscapes(mEmbeddedText)) {
            pb.fail("invalid escape in headers");
        }
    }
}

bool Uri::hasEmbedded() const {
    return mEmbedded ? !mEmbedded->headerTexts().empty() : !mEmbeddedText.empty();
}

const SipMessage& Uri::embedded() const {
    if (!mEmbedded) {
        mEmbedded = std::make_unique<SipMessage>();
        std::string_view text = mEmbeddedText;
        while (!text.empty()) {
            const std::size_t amp = text.find('&');
            std::string_view pair = text.substr(0, amp);
            const std::size_t eq = pair.find('=');
            const std::string name = urltext::Unescape(pair.substr(0, eq));
            const std::string value = eq == std::string_view::npos
                                          ? std::string()
                                          : urltext::Unescape(pair.substr(eq + 1));
            if (!name.empty()) {
                mEmbedded->addHeaderText(name, value);
            }
            text = amp == std::string_view::npos ? std::string_view() : text.substr(amp + 1);
        }
    }
    return *mEmbedded;
}

SipMessage& Uri::embedded() {
    const Uri& self = *this;
    self.embedded();
    return *mEmbedded;
}

void Uri::encodeEmbedded(std::string& out) const {
    if (!mEmbedded) {
        if (!mEmbeddedText.empty()) {
            out += '?';
            out += mEmbeddedText;
        }
        return;
    }
    char separator = '?';
    for (const auto& [name, value] : mEmbedded->headerTexts()) {
        out += separator;
        separator = '&';
        out += urltext::Escape(name, IsHeaderChar);
        out += '=';
        out += urltext::Escape(value, IsHeaderChar);
    }
}

void Uri::encode(std::string& out) const {
    out += mScheme;
    out += ':';
    if (!isSip() && !chars::IEquals(mScheme, "tel")) {
        out += mOpaque;
        return;
    }
    out += mUser;
    if (!mPassword.empty()) {
        out += ':';
        out += mPassword;
    }
    if (isSip()) {
        out += mUser.empty() ? "" : "@";
        out += mHost;
        if (mPort != 0) {
            out += ':';
            hostport::AppendPort(out, mPort);
        }
    }
    encodeParameters(out, Syntax::Uri);
    encodeEmbedded(out);
}

std::string Uri::toString() const {
    std::string out;
    encode(out);
    return out;
}

std::string Uri::getAorNoPort() const {
    if (!isSip()) {
        return mUser.empty() ? mOpaque : mUser;
    }
    return mUser.empty() ? mHost : mUser + "@" + mHost;
}

std::string Uri::getAor() const {
    std::string aor = getAorNoPort();
    if (isSip() && mPort != 0) {
        aor += ':';
        aor += std::to_string(mPort);
    }
    return aor;
}

Uri Uri::getAorAsUri() const {
    Uri aor;
    aor.mScheme = mScheme;
    aor.mUser = mUser;
    aor.mHost = mHost;
    aor.mPort = mPort;
    aor.mOpaque = mOpaque;
    return aor;
}

bool Uri::paramsEquivalent(const Uri& other) const {
    for (const Parameter& mine : getParameters()) {
        const ExtensionParameter name(mine.name);
        if (!other.exists(name)) {
            if (IsSignificant(mine.name)) {
                return false;
            }
            continue;
        }
        if (!chars::IEquals(urltext::Unescape(mine.value), urltext::Unescape(other.param(name)))) {
            return false;
        }
    }
    for (const Parameter& theirs : other.getParameters()) {
        if (IsSignificant(theirs.name) && !exists(ExtensionParameter(theirs.name))) {
            return false;
        }
    }
    return true;
}

bool Uri::sipEquals(const Uri& other) const {
    return chars::IEquals(mScheme, other.mScheme) &&
           urltext::Unescape(mUser) == urltext::Unescape(other.mUser) &&
           urltext::Unescape(mPassword) == urltext::Unescape(other.mPassword) &&
           chars::IEquals(mHost, other.mHost) && mPort == other.mPort && paramsEquivalent(other) &&
           SortedHeaders(*this) == SortedHeaders(other);
}

bool Uri::operator==(const Uri& other) const {
    if (isSip()) {
        return sipEquals(other);
    }
    return chars::IEquals(mScheme, other.mScheme) && toString() == other.toString();
}

bool Uri::operator<(const Uri& other) const {
    const std::string mine = chars::ToLower(mScheme);
    const std::string theirs = chars::ToLower(other.mScheme);
    return std::tie(mine, mUser, mHost, mPort) <
               std::tie(theirs, other.mUser, other.mHost, other.mPort) ||
           (std::tie(mine, mUser, mHost, mPort) ==
                std::tie(theirs, other.mUser, other.mHost, other.mPort) &&
            toString() < other.toString());
}

}  // namespace sip
