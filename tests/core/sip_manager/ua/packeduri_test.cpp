/*
 * Checks that a packed URI gives back what went into it and can stand in for the parsed one
 * wherever order matters. One varied list of URIs feeds all the tests: the first unpacks each URI
 * and a copy of it, the second compares every pair under `Less` with packed and parsed operands
 * mixed, and the third uses `Less` as the comparator of a map. `sip::Uri` is the yardstick
 * throughout, so no expected order is written down by hand.
 */
#include "sip_manager/ua/packeduri.h"

#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace {

// Sets the parts directly instead of parsing a text, which lets in values such as the space in
// "john smith" or the '@' inside the user "a@b".
sip::Uri HandMadeUri(const std::string& scheme, const std::string& user, const std::string& host) {
    sip::Uri uri;
    uri.scheme() = scheme;
    uri.user() = user;
    uri.host() = host;
    return uri;
}

// URIs that the text alone would order otherwise ("anna" before "anna.b", scheme case, ports,
// parameters, passwords, IPv6, tel and opaque ones), and hand-made ones whose texts do not read
// back as they were.
std::vector<sip::Uri> VariedUris() {
    std::vector<sip::Uri> uris;
    for (const char* text : {"sip:anna@lab.example",
                             "sip:anna.b@lab.example",
                             "sip:anna@lab.example:5061",
                             "sip:anna@lab.example:506",
                             "sip:anna@lab.example;transport=tcp",
                             "sip:anna@lab.example;transport=TCP",
                             "SIP:anna@lab.example",
                             "sips:anna@lab.example",
                             "sip:anna:secret@lab.example",
                             "sip:lab.example",
                             "sip:lab.example:5070",
                             "sip:Anna@lab.example",
                             "sip:%61nna@lab.example",
                             "sip:anna@LAB.example",
                             "sip:anna@[2001:db8::1]",
                             "sip:anna@[2001:db8::1]:5061",
                             "sip:anna@lab",
                             "sip:+4930123@lab.example;user=phone",
                             "tel:+4930123",
                             "tel:+4930123;phone-context=example.com",
                             "urn:service:sos",
                             "urn:service",
                             "sip:bob@host?Replaces=a%40b%3Bto-tag%3D1",
                             "sip:bob@host?Replaces=a%40b%3Bto-tag%3D2"}) {
        uris.emplace_back(text);
    }
    uris.push_back(HandMadeUri("sip", "john smith", "lab.example"));
    uris.push_back(HandMadeUri("sip", "a@b", "c"));
    uris.push_back(HandMadeUri("sip", "anna", ""));
    uris.push_back(sip::Uri());
    return uris;
}

// Keeps the order of `uris`, so `packed[i]` always belongs to `uris[i]`; the tests below index
// both with the same number.
std::vector<mdl::PackedUri> PackedAll(const std::vector<sip::Uri>& uris) {
    std::vector<mdl::PackedUri> packed;
    for (const sip::Uri& uri : uris) packed.emplace_back(uri);
    return packed;
}

TEST(PackedUri, IsGivenBackWithItsParts) {
    for (const sip::Uri& uri : VariedUris()) {
        const mdl::PackedUri packed(uri);
        // The copy is unpacked as well, so copying has to carry over everything that unpacking
        // needs.
        const mdl::PackedUri copy = packed;
        for (const sip::Uri& back : {packed.Unpack(), copy.Unpack()}) {
            EXPECT_TRUE(mdl::PackedUri::SameParts(back, uri)) << uri.toString();
            EXPECT_EQ(back.toString(), uri.toString());
            EXPECT_EQ(back, uri) << uri.toString();
        }
    }
}

// Every pair, kept or parsed on either side, in the order `sip::Uri::operator<` gives.
TEST(PackedUri, OrdersAsTheUrisItKeeps) {
    const std::vector<sip::Uri> uris = VariedUris();
    const std::vector<mdl::PackedUri> packed = PackedAll(uris);
    const mdl::PackedUri::Less less;
    // The full square of 28 URIs, 784 pairs, takes each pair in both directions and each URI
    // against itself.
    for (std::size_t i = 0; i < uris.size(); ++i) {
        for (std::size_t j = 0; j < uris.size(); ++j) {
            const bool expected = uris[i] < uris[j];
            const std::string pair = uris[i].toString() + " | " + uris[j].toString();
            EXPECT_EQ(less(packed[i], packed[j]), expected) << pair;
            EXPECT_EQ(less(packed[i], uris[j]), expected) << pair;
            EXPECT_EQ(less(uris[i], packed[j]), expected) << pair;
        }
    }
}

// The members' maps hold kept URIs by reference: they list in the parsed URIs' order and are
// searched with parsed URIs.
TEST(PackedUri, AMapByReferenceListsAndFindsAsAMapOfUris) {
    const std::vector<sip::Uri> uris = VariedUris();
    const std::vector<mdl::PackedUri> packed = PackedAll(uris);
    // The map refers to the elements of `packed`, so that vector must outlive it and must not
    // reallocate. `find` and `count` are given a `sip::Uri`, which is not the key type, so they
    // also need `Less` to be a transparent comparator.
    std::map<std::reference_wrapper<const mdl::PackedUri>, std::size_t, mdl::PackedUri::Less> kept;
    std::map<sip::Uri, std::size_t> parsed;
    // `i-- > 0` tests before it decrements, so the body sees the last index down to 0 and the
    // unsigned counter does no harm. Where two URIs compare equal, `emplace` keeps the one
    // inserted first, the higher index, in both maps alike.
    for (std::size_t i = uris.size(); i-- > 0;) {
        kept.emplace(packed[i], i);
        parsed.emplace(uris[i], i);
    }
    std::vector<std::size_t> keptOrder;
    for (const auto& [uri, index] : kept) keptOrder.push_back(index);
    std::vector<std::size_t> parsedOrder;
    for (const auto& [uri, index] : parsed) parsedOrder.push_back(index);
    EXPECT_EQ(keptOrder, parsedOrder);
    for (std::size_t i = 0; i < uris.size(); ++i) {
        // The index found need not be `i`, because an equal URI may have taken the place first; it
        // is therefore checked against what the map of parsed URIs finds.
        const auto found = kept.find(uris[i]);
        ASSERT_NE(found, kept.end()) << uris[i].toString();
        EXPECT_EQ(found->second, parsed.find(uris[i])->second) << uris[i].toString();
    }
    EXPECT_EQ(kept.count(sip::Uri("sip:nobody@lab.example")), 0u);
}

}  // namespace
