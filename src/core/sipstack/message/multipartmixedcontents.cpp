#include "sipstack/message/multipartmixedcontents.h"

#include <ostream>

#include "orliskutils/securerandom.h"
#include "sipstack/message/parsebuffer.h"
#include "sipstack/message/parseexception.h"
#include "sipstack/message/sipchars.h"

namespace sip {
namespace {

// Finds the next delimiter line "--boundary" at or after `from`; it starts a line.
std::size_t FindDelimiter(std::string_view body, const std::string& dashBoundary,
                          std::size_t from) {
    for (std::size_t at = body.find(dashBoundary, from); at != std::string_view::npos;
         at = body.find(dashBoundary, at + 1)) {
        if (at == 0 || body[at - 1] == '\n') {
            return at;
        }
    }
    return std::string_view::npos;
}

// The part text before a delimiter, without the line end that belongs to the delimiter.
std::string_view PartBefore(std::string_view body, std::size_t start, std::size_t delimiter) {
    std::size_t end = delimiter;
    if (end > start && body[end - 1] == '\n') {
        --end;
    }
    if (end > start && body[end - 1] == '\r') {
        --end;
    }
    return body.substr(start, end - start);
}

// A boundary that no part is likely to contain (RFC 2046 5.1.1).
std::string RandomBoundaryText() {
    static const char kHex[] = "0123456789abcdef";
    std::string text;
    for (unsigned char byte : orlisk::SecureRandomBytes(12)) {
        text += kHex[byte >> 4];
        text += kHex[byte & 0x0F];
    }
    return text;
}

std::size_t LineEndAfter(std::string_view body, std::size_t at) {
    const std::size_t lf = body.find('\n', at);
    return lf == std::string_view::npos ? body.size() : lf + 1;
}

// The header lines of a part up to the empty line; `bodyStart` is set to what follows it.
std::vector<std::pair<std::string, std::string>> ReadPartHeaders(std::string_view text,
                                                                 std::size_t& bodyStart,
                                                                 const char* context) {
    std::vector<std::pair<std::string, std::string>> headers;
    std::size_t pos = 0;
    while (pos < text.size()) {
        const std::size_t end = LineEndAfter(text, pos);
        const std::string_view raw = text.substr(pos, end - pos);
        const std::string_view line = chars::Trim(raw);
        pos = end;
        if (line.empty()) {
            break;
        }
        if (chars::IsWs(raw.front()) && !headers.empty()) {
            headers.back().second.append(" ").append(line);
            continue;
        }
        const std::size_t colon = line.find(':');
        if (colon == std::string_view::npos) {
            throw ParseException("part header without ':'", context, pos);
        }
        headers.emplace_back(chars::Trim(line.substr(0, colon)),
                             chars::Trim(line.substr(colon + 1)));
    }
    bodyStart = std::min(pos, text.size());
    return headers;
}

}  // namespace

MultipartMixedContents::MultipartMixedContents() : ContentsBase(getStaticType()) {
    ensureBoundary();
}

MultipartMixedContents::MultipartMixedContents(const Mime& type) : ContentsBase(type) {
    ensureBoundary();
}

MultipartMixedContents::MultipartMixedContents(const HeaderFieldValue& text, const Mime& type)
    : ContentsBase(text, type) {}

MultipartMixedContents::MultipartMixedContents(const MultipartMixedContents& other)
    : ContentsBase(other) {
    for (const auto& part : other.mParts) {
        mParts.push_back(part->clone());
    }
}

MultipartMixedContents& MultipartMixedContents::operator=(const MultipartMixedContents& other) {
    if (this != &other) {
        Contents::operator=(other);
        mParts.clear();
        for (const auto& part : other.mParts) {
            mParts.push_back(part->clone());
        }
    }
    return *this;
}

MultipartMixedContents::~MultipartMixedContents() = default;

const Mime& MultipartMixedContents::getStaticType() {
    static const Mime type("multipart", "mixed");
    return type;
}

bool MultipartMixedContents::init() { return Register(getStaticType()); }

const MultipartMixedContents::Parts& MultipartMixedContents::parts() const {
    checkParsed();
    return mParts;
}

MultipartMixedContents::Parts& MultipartMixedContents::parts() {
    markChanged();
    return mParts;
}

void MultipartMixedContents::ensureBoundary() {
    if (getType().param(p_boundary).empty()) {
        getType().param(p_boundary) = "dialcraft-" + RandomBoundaryText();
    }
}

void MultipartMixedContents::parse(ParseBuffer& pb) {
    const std::string& boundary = getType().param(p_boundary);
    if (boundary.empty()) {
        pb.fail("multipart body without boundary");
    }
    const std::string dashBoundary = "--" + boundary;
    const std::string_view body = pb.data();
    std::size_t delimiter = FindDelimiter(body, dashBoundary, 0);
    while (delimiter != std::string_view::npos) {
        const std::size_t after = delimiter + dashBoundary.size();
        if (body.substr(after, 2) == "--") {
            return;
        }
        const std::size_t start = LineEndAfter(body, after);
        const std::size_t next = FindDelimiter(body, dashBoundary, start);
        if (next == std::string_view::npos) {
            break;
        }
        parsePart(PartBefore(body, start, next));
        delimiter = next;
    }
    pb.advance(pb.rest().size());
    pb.fail("multipart body without closing delimiter");
}

void MultipartMixedContents::parsePart(std::string_view text) {
    std::size_t bodyStart = 0;
    auto headers = ReadPartHeaders(text, bodyStart, errorContext());
    // RFC 2046 5.1.1: a part without Content-Type is text/plain.
    Mime type("text", "plain");
    for (auto it = headers.begin(); it != headers.end();) {
        if (chars::IEquals(it->first, "Content-Type")) {
            type.parse(it->second);
            it = headers.erase(it);
        } else {
            ++it;
        }
    }
    auto part = Contents::createContents(type, text.substr(bodyStart));
    for (const auto& [name, value] : headers) {
        part->addPartHeader(name, value);
    }
    mParts.push_back(std::move(part));
}

std::ostream& MultipartMixedContents::encodeParsed(std::ostream& out) const {
    const std::string& boundary = getType().param(p_boundary);
    for (const auto& part : mParts) {
        out << "--" << boundary << "\r\n"
            << "Content-Type: " << part->getType().toString() << "\r\n";
        for (const auto& [name, value] : part->partHeaders()) {
            out << name << ": " << value << "\r\n";
        }
        out << "\r\n";
        part->encode(out);
        out << "\r\n";
    }
    return out << "--" << boundary << "--\r\n";
}

}  // namespace sip
