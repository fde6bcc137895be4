#include "sip_manager/ua/packeduri.h"

#include <algorithm>
#include <tuple>

#include "sipstack/message/parseexception.h"
#include "sipstack/message/sipchars.h"

namespace mdl {
namespace {

// Whether `text`, written from `written`, reads back with the same parts.
bool ReadsBackAs(const std::string& text, const sip::Uri& written) {
    sip::Uri read;
    try {
        read.parse(text);
    } catch (const sip::ParseException&) {
        return false;
    }
    return read.toString() == text && PackedUri::SameParts(read, written);
}

}  // namespace

// What `sip::Uri::operator<` compares, in its order; a parsed URI's text is made only for a tie.
struct PackedUri::Parts {
    std::string_view scheme;
    std::string_view user;
    std::string_view host;
    int port;
    const std::string* text;
    const sip::Uri* parsed;

    static Parts Of(const sip::Uri& uri) {
        return {uri.scheme(), uri.user(), uri.host(), uri.port(), nullptr, &uri};
    }
    // The kept text, else the parsed URI's written into `made`.
    const std::string& Text(std::string& made) const {
        return text ? *text : (made = parsed->toString());
    }

    // The scheme compares as written in lower case.
    friend bool operator<(const Parts& a, const Parts& b) {
        const auto lower = [](char x, char y) {
            return static_cast<unsigned char>(sip::chars::Lower(x)) <
                   static_cast<unsigned char>(sip::chars::Lower(y));
        };
        if (std::lexicographical_compare(a.scheme.begin(), a.scheme.end(), b.scheme.begin(),
                                         b.scheme.end(), lower)) {
            return true;
        }
        if (std::lexicographical_compare(b.scheme.begin(), b.scheme.end(), a.scheme.begin(),
                                         a.scheme.end(), lower)) {
            return false;
        }
        if (const auto rest = std::tie(a.user, a.host, a.port) <=> std::tie(b.user, b.host, b.port);
            rest != 0) {
            return rest < 0;
        }
        std::string mine;
        std::string theirs;
        return a.Text(mine) < b.Text(theirs);
    }
};

PackedUri::PackedUri(const sip::Uri& uri) : text_(uri.toString()) {
    if (!ReadsBackAs(text_, uri)) {
        text_.clear();
        whole_ = std::make_shared<const sip::Uri>(uri);
        return;
    }
    // Written as scheme ":" user [":" password] ["@" host] [":" port] ... for sip and sips,
    // scheme ":" user ... for tel; one of another scheme has neither user nor host.
    schemeSize_ = static_cast<std::uint32_t>(uri.scheme().size());
    userSize_ = static_cast<std::uint32_t>(uri.user().size());
    hostSize_ = static_cast<std::uint32_t>(uri.host().size());
    if (uri.isSip()) {
        hostBegin_ = schemeSize_ + 1 + userSize_;
        if (!uri.password().empty()) {
            hostBegin_ += 1 + static_cast<std::uint32_t>(uri.password().size());
        }
        if (userSize_ != 0) ++hostBegin_;
    }
    port_ = uri.port();
}

sip::Uri PackedUri::Unpack() const { return whole_ ? *whole_ : sip::Uri(text_); }

PackedUri::Parts PackedUri::GetParts() const {
    if (whole_) return Parts::Of(*whole_);
    const std::string_view text = text_;
    return {text.substr(0, schemeSize_),
            text.substr(schemeSize_ + 1, userSize_),
            text.substr(hostBegin_, hostSize_),
            port_,
            &text_,
            nullptr};
}

bool PackedUri::SameParts(const sip::Uri& a, const sip::Uri& b) {
    return std::tie(a.scheme(), a.user(), a.password(), a.host(), a.opaque()) ==
               std::tie(b.scheme(), b.user(), b.password(), b.host(), b.opaque()) &&
           a.port() == b.port() && SameParameters(a, b);
}

bool PackedUri::SameParameters(const sip::Parameters& a, const sip::Parameters& b) {
    return std::equal(a.getParameters().begin(), a.getParameters().end(), b.getParameters().begin(),
                      b.getParameters().end(),
                      [](const sip::Parameter& x, const sip::Parameter& y) {
                          return x.name == y.name && x.value == y.value && x.quoted == y.quoted;
                      });
}

bool PackedUri::Less::operator()(const PackedUri& a, const PackedUri& b) const {
    return a.GetParts() < b.GetParts();
}

bool PackedUri::Less::operator()(const PackedUri& a, const sip::Uri& b) const {
    return a.GetParts() < Parts::Of(b);
}

bool PackedUri::Less::operator()(const sip::Uri& a, const PackedUri& b) const {
    return Parts::Of(a) < b.GetParts();
}

}  // namespace mdl
