#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "sipstack/message/uri.h"

namespace mdl {

// A URI kept as the text it is written as, with where its user and host are in it, and parsed
// again when asked: a fraction of a parsed URI's room, for those a list of thousands of members
// keeps. It orders as the URI it keeps (`sip::Uri::operator<`), against kept and parsed URIs
// alike. One whose text does not read back with the same parts (parts set by hand) is kept whole
// instead, shared by copies.
class PackedUri {
public:
    explicit PackedUri(const sip::Uri& uri);

    sip::Uri Unpack() const;

    // Every part equal as written (not as SIP compares URIs): scheme, user, password, host,
    // port, opaque part and parameters.
    static bool SameParts(const sip::Uri& a, const sip::Uri& b);
    // The parameters equal as written, in their order.
    static bool SameParameters(const sip::Parameters& a, const sip::Parameters& b);

    // For maps of URIs kept by reference that are searched with parsed ones.
    struct Less {
        using is_transparent = void;
        bool operator()(const PackedUri& a, const PackedUri& b) const;
        bool operator()(const PackedUri& a, const sip::Uri& b) const;
        bool operator()(const sip::Uri& a, const PackedUri& b) const;
    };

private:
    struct Parts;

    Parts GetParts() const;

    std::string text_;
    std::uint32_t schemeSize_ = 0;
    std::uint32_t userSize_ = 0;
    std::uint32_t hostBegin_ = 0;
    std::uint32_t hostSize_ = 0;
    int port_ = 0;
    std::shared_ptr<const sip::Uri> whole_;
};

}  // namespace mdl
