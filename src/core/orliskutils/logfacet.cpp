#include "orliskutils/logfacet.h"

#include <algorithm>

namespace orlisk {

namespace {

bool IsScalarValue(char32_t cp) { return cp <= 0x10FFFF && (cp < 0xD800 || cp > 0xDFFF); }

// Writes the UTF-8 form of `c` into `out` (room for 4 bytes) and returns its length.
int EncodeUtf8(wchar_t c, char* out) {
    const auto cp = static_cast<char32_t>(c);
    if (!IsScalarValue(cp)) {
        out[0] = '?';
        return 1;
    }
    if (cp < 0x80) {
        out[0] = static_cast<char>(cp);
        return 1;
    }
    const int length = cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4;
    static constexpr unsigned char kLeadMarks[] = {0, 0, 0xC0, 0xE0, 0xF0};
    char32_t rest = cp;
    for (int i = length - 1; i > 0; --i) {
        out[i] = static_cast<char>(0x80 | (rest & 0x3F));
        rest >>= 6;
    }
    out[0] = static_cast<char>(kLeadMarks[length] | rest);
    return length;
}

}  // namespace

LogFacet::result LogFacet::do_out(state_type&, const intern_type* from, const intern_type* fromEnd,
                                  const intern_type*& fromNext, extern_type* to, extern_type* toEnd,
                                  extern_type*& toNext) const {
    result outcome = ok;
    for (; from != fromEnd; ++from) {
        char bytes[4];
        const int length = EncodeUtf8(*from, bytes);
        if (toEnd - to < length) {
            outcome = partial;
            break;
        }
        to = std::copy_n(bytes, length, to);
    }
    fromNext = from;
    toNext = to;
    return outcome;
}

LogFacet::result LogFacet::do_unshift(state_type&, extern_type* to, extern_type*,
                                      extern_type*& toNext) const {
    toNext = to;
    return noconv;
}

}  // namespace orlisk
