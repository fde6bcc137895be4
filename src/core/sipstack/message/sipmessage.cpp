#include "sipstack/message/sipmessage.h"

#include <algorithm>
#include <limits>
#include <tuple>
#include <utility>

#include "sipstack/message/contents.h"
#include "sipstack/message/parsebuffer.h"
#include "sipstack/message/sipchars.h"

namespace sip {
namespace {

std::size_t SkipLeadingLineEnds(std::string_view bytes) {
    std::size_t i = 0;
    while (i < bytes.size() && (bytes[i] == '\r' || bytes[i] == '\n')) {
        ++i;
    }
    return i;
}

bool LooksLikeStartLine(std::string_view line) {
    return line.starts_with("SIP/") || line.ends_with(" SIP/2.0");
}

// RFC 3261 8.1.1: the headers every request and response carries.
void RequireHeaders(const SipMessage& msg) {
    const auto required = std::make_tuple(h_To, h_From, h_CSeq, h_CallId, h_Vias);
    std::apply(
        [&msg](const auto&... tag) {
            ((msg.exists(tag) ? void()
                              : throw ParseException("missing " + headers::CanonicalName(tag.type),
                                                     "SipMessage", 0)),
             ...);
        },
        required);
}

// Reads every header the stack relies on, so that a malformed one is found up front.
void ReadUsedHeaders(const SipMessage& msg) {
    const auto used =
        std::make_tuple(h_To, h_From, h_CSeq, h_CallId, h_Vias, h_Contacts, h_MaxForwards,
                        h_ContentType, h_ContentLength, h_Expires, h_MinExpires, h_Routes,
                        h_RecordRoutes, h_Requires, h_ProxyRequires, h_Supporteds, h_Unsupporteds,
                        h_Allows, h_Accepts, h_Event, h_SubscriptionState, h_RetryAfter, h_Warnings,
                        h_ReferTo, h_Replaces, h_SessionExpires, h_MinSE);
    std::apply(
        [&msg](const auto&... tag) {
            ((msg.exists(tag) ? void(std::ignore = msg.header(tag)) : void()), ...);
        },
        used);
}

}  // namespace

std::optional<SipMessage::HeaderBlock> SipMessage::findHeaderEnd(std::string_view bytes,
                                                                 std::size_t from) {
    for (std::size_t i = bytes.find('\n', from); i != std::string_view::npos;
         i = bytes.find('\n', i + 1)) {
        std::size_t next = i + 1;
        if (next < bytes.size() && bytes[next] == '\r') {
            ++next;
        }
        if (next < bytes.size() && bytes[next] == '\n') {
            return HeaderBlock{i + 1, next + 1};
        }
    }
    return std::nullopt;
}

SipMessage::SipMessage() = default;
SipMessage::SipMessage(SipMessage&&) noexcept = default;
SipMessage& SipMessage::operator=(SipMessage&&) noexcept = default;
SipMessage::~SipMessage() = default;

SipMessage::SipMessage(const SipMessage& other)
    : mIsRequest(other.mIsRequest),
      mHasStartLine(other.mHasStartLine),
      mRequestLine(other.mRequestLine),
      mStatusLine(other.mStatusLine),
      mFields(other.mFields),
      mFieldAt(other.mFieldAt),
      mBody(other.mBody),
      mContents(other.mContents ? other.mContents->clone() : nullptr) {}

SipMessage& SipMessage::operator=(const SipMessage& other) {
    if (this != &other) {
        SipMessage copy(other);
        *this = std::move(copy);
    }
    return *this;
}

std::unique_ptr<SipMessage> SipMessage::make(std::string_view bytes, const MessageLimits& limits) {
    bytes.remove_prefix(SkipLeadingLineEnds(bytes));
    const std::optional<HeaderBlock> end = findHeaderEnd(bytes);
    if (!end) {
        throw ParseException("no empty line after the headers", "SipMessage", bytes.size());
    }
    auto msg = parseHeaderBlock(bytes.substr(0, end->blockLength), limits);
    std::string_view body = bytes.substr(end->bodyStart);
    if (const std::optional<std::size_t> length = msg->declaredContentLength()) {
        if (*length > body.size()) {
            throw ParseException("body shorter than Content-Length", "SipMessage", bytes.size());
        }
        body = body.substr(0, *length);
    }
    if (body.size() > limits.maxBodyBytes) {
        throw ParseException("body too large", "SipMessage", end->bodyStart);
    }
    msg->mBody = body;
    return msg;
}

std::unique_ptr<SipMessage> SipMessage::parseHeaderBlock(std::string_view block,
                                                         const MessageLimits& limits) {
    if (block.size() > limits.maxHeaderBytes) {
        throw ParseException("header block too large", "SipMessage", limits.maxHeaderBytes);
    }
    auto msg = std::make_unique<SipMessage>();
    bool startLine = true;
    std::size_t headerLines = 0;
    HeaderField* last = nullptr;  // the field of the previous header line
    for (std::string_view rest = block; !rest.empty();) {
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
        if (!line.empty() && line.back() == '\r') {
            line.remove_suffix(1);
        }
        if (startLine) {
            msg->parseStartLine(line);
            startLine = false;
            continue;
        }
        ParseBuffer pb(line, "header line");
        if (chars::IsWs(pb.peek())) {
            // A folded line continues the previous header value (RFC 3261 7.3.1).
            if (last == nullptr) {
                pb.fail("continuation line before any header");
            }
            last->appendToLastText(chars::Trim(line));
            continue;
        }
        const std::string_view name = pb.takeToken("header name");
        pb.skipWhitespace();
        pb.expect(':');
        if (++headerLines > limits.maxHeaderFields) {
            pb.fail("too many header fields");
        }
        HeaderField& field = msg->ensureField(headers::TypeOf(name), name);
        field.addText(std::string(chars::Trim(pb.rest())));
        last = &field;
    }
    if (startLine) {
        throw ParseException("empty message", "SipMessage", 0);
    }
    return msg;
}

std::unique_ptr<SipMessage> SipMessage::makeFragment(std::string_view bytes) {
    auto msg = std::make_unique<SipMessage>();
    const std::optional<HeaderBlock> end = findHeaderEnd(bytes);
    const std::string_view block = end ? bytes.substr(0, end->blockLength) : bytes;
    std::vector<std::string_view> lines = chars::SplitLines(block);
    if (!lines.empty() && LooksLikeStartLine(lines.front())) {
        msg->parseStartLine(lines.front());
        lines.erase(lines.begin());
    }
    std::string headerBlock = "SIP/2.0 200 x\r\n";
    for (std::string_view line : lines) {
        headerBlock.append(line).append("\r\n");
    }
    const auto headers = parseHeaderBlock(headerBlock);
    msg->mFields = headers->mFields;
    msg->mFieldAt = headers->mFieldAt;
    if (end) {
        msg->mBody = bytes.substr(end->bodyStart);
    }
    return msg;
}

void SipMessage::parseStartLine(std::string_view line) {
    if (line.starts_with("SIP/")) {
        mStatusLine.parse(line);
        mIsRequest = false;
    } else {
        mRequestLine.parse(line);
        mIsRequest = true;
    }
    mHasStartLine = true;
}

std::optional<std::size_t> SipMessage::declaredContentLength() const {
    const HeaderField* field = findField(HeaderType::ContentLength, {});
    if (field == nullptr) {
        return std::nullopt;
    }
    const ParserContainer<UInt32Category>& values = field->values<UInt32Category>(true);
    if (values.empty()) {
        throw ParseException("empty Content-Length", "SipMessage", 0);
    }
    return values.front().value();
}

void SipMessage::validate() const {
    if (!mHasStartLine) {
        throw ParseException("no start line", "SipMessage", 0);
    }
    RequireHeaders(*this);
    ReadUsedHeaders(*this);
    if (header(h_Vias).empty()) {
        throw ParseException("missing Via", "SipMessage", 0);
    }
    if (mIsRequest) {
        validateRequest();
    }
}

void SipMessage::validateRequest() const {
    if (header(h_CSeq).unknownMethodName() != mRequestLine.unknownMethodName()) {
        throw ParseException("CSeq method does not match the request method", "SipMessage", 0);
    }
    if (exists(h_MaxForwards) && header(h_MaxForwards).value() > 255) {
        throw ParseException("Max-Forwards above 255", "SipMessage", 0);
    }
    // RFC 3261 19.1.1: headers are not allowed in a Request-URI.
    if (mRequestLine.uri().hasEmbedded()) {
        throw ParseException("headers in Request-URI", "SipMessage", 0);
    }
}

MethodTypes SipMessage::method() const {
    return mIsRequest ? mRequestLine.method() : header(h_CSeq).method();
}

const std::string& SipMessage::methodStr() const {
    return mIsRequest ? mRequestLine.unknownMethodName() : header(h_CSeq).unknownMethodName();
}

RequestLine& SipMessage::header(const RequestLineTag&) {
    mIsRequest = true;
    mHasStartLine = true;
    return mRequestLine;
}

const RequestLine& SipMessage::header(const RequestLineTag&) const {
    if (!mIsRequest) {
        throw BaseException("not a request");
    }
    return mRequestLine;
}

StatusLine& SipMessage::header(const StatusLineTag&) {
    mIsRequest = false;
    mHasStartLine = true;
    return mStatusLine;
}

const StatusLine& SipMessage::header(const StatusLineTag&) const {
    if (mIsRequest || !mHasStartLine) {
        throw BaseException("not a response");
    }
    return mStatusLine;
}

ParserContainer<StringCategory>& SipMessage::header(const ExtensionHeader& h) {
    return ensureField(headers::TypeOf(h.getName()), h.getName())
        .mutableValues<StringCategory>(false);
}

const ParserContainer<StringCategory>& SipMessage::header(const ExtensionHeader& h) const {
    static const ParserContainer<StringCategory> kNone;
    const HeaderField* field = findField(headers::TypeOf(h.getName()), h.getName());
    return field ? field->values<StringCategory>(false) : kNone;
}

bool SipMessage::exists(const ExtensionHeader& h) const {
    const HeaderField* field = findField(headers::TypeOf(h.getName()), h.getName());
    return field != nullptr && field->hasValues();
}

void SipMessage::remove(const ExtensionHeader& h) {
    removeField(headers::TypeOf(h.getName()), h.getName());
}

std::size_t SipMessage::fieldIndex(HeaderType type, std::string_view name) const {
    if (type != HeaderType::Unknown) {
        const std::uint16_t at = mFieldAt[static_cast<std::size_t>(type)];
        return at == 0 ? mFields.size() : at - 1U;
    }
    std::size_t at = 0;
    while (at < mFields.size() && !(mFields[at].type() == HeaderType::Unknown &&
                                    chars::IEquals(mFields[at].name(), name))) {
        ++at;
    }
    return at;
}

const HeaderField* SipMessage::findField(HeaderType type, std::string_view name) const {
    if (type != HeaderType::Unknown) {
        const std::uint16_t at = mFieldAt[static_cast<std::size_t>(type)];
        return at == 0 ? nullptr : &mFields[at - 1U];
    }
    const std::size_t at = fieldIndex(type, name);
    return at == mFields.size() ? nullptr : &mFields[at];
}

HeaderField* SipMessage::findField(HeaderType type, std::string_view name) {
    return const_cast<HeaderField*>(std::as_const(*this).findField(type, name));
}

HeaderField& SipMessage::ensureField(HeaderType type, std::string_view name) {
    if (HeaderField* field = findField(type, name)) {
        return *field;
    }
    if (mFields.size() >= std::numeric_limits<std::uint16_t>::max()) {
        throw BaseException("too many header fields");
    }
    HeaderField& field =
        mFields.emplace_back(type, type == HeaderType::Unknown ? std::string(name) : std::string());
    if (type != HeaderType::Unknown) {
        mFieldAt[static_cast<std::size_t>(type)] = static_cast<std::uint16_t>(mFields.size());
    }
    return field;
}

void SipMessage::removeField(HeaderType type, std::string_view name) {
    const std::size_t at = fieldIndex(type, name);
    if (at == mFields.size()) {
        return;
    }
    mFields.erase(at);
    indexFields();
}

void SipMessage::indexFields() {
    mFieldAt.fill(0);
    for (std::size_t i = 0; i < mFields.size(); ++i) {
        if (mFields[i].type() != HeaderType::Unknown) {
            mFieldAt[static_cast<std::size_t>(mFields[i].type())] =
                static_cast<std::uint16_t>(i + 1);
        }
    }
}

void SipMessage::mergeUri(const Uri& uri) {
    const auto embedded = uri.embedded().headerTexts();
    for (const auto& header : embedded) {
        removeField(headers::TypeOf(header.first), header.first);
    }
    for (const auto& [name, value] : embedded) {
        addHeaderText(name, value);
    }
}

void SipMessage::addHeaderText(std::string_view name, std::string_view value) {
    ensureField(headers::TypeOf(name), name).addText(std::string(value));
}

std::vector<std::pair<std::string, std::string>> SipMessage::headerTexts() const {
    std::vector<std::pair<std::string, std::string>> out;
    for (std::size_t at = 0; at < mFields.size(); ++at) {
        const HeaderField& field = mFields[at];
        for (std::string& text : field.texts()) {
            out.emplace_back(field.name(), std::move(text));
        }
    }
    return out;
}

const std::string& SipMessage::getBody() const {
    if (mContents) {
        mBody = mContents->getBodyData();
    }
    return mBody;
}

void SipMessage::setBody(std::string body) {
    mContents.reset();
    mBody = std::move(body);
}

Contents* SipMessage::getContents() const {
    if (!mContents && !mBody.empty()) {
        const Mime type =
            exists(h_ContentType) ? header(h_ContentType) : Mime("application", "octet-stream");
        mContents = Contents::createContents(type, mBody);
    }
    return mContents.get();
}

void SipMessage::setContents(std::unique_ptr<Contents> contents) {
    mBody.clear();
    mContents = std::move(contents);
    if (mContents) {
        header(h_ContentType) = mContents->getType();
    } else {
        remove(h_ContentType);
    }
}

void SipMessage::setContents(const Contents& contents) { setContents(contents.clone()); }

std::string SipMessage::encodedBody() const { return mContents ? mContents->getBodyData() : mBody; }

void SipMessage::encodeStartLine(std::string& out) const {
    if (!mHasStartLine) {
        return;
    }
    if (mIsRequest) {
        mRequestLine.encode(out);
    } else {
        mStatusLine.encode(out);
    }
    out += "\r\n";
}

void SipMessage::encodeHeaders(std::string& out, bool withLength,
                               std::span<const Substitute> substitutes) const {
    for (std::size_t at = 0; at < mFields.size(); ++at) {
        const HeaderField& field = mFields[at];
        if (withLength && field.type() == HeaderType::ContentLength) {
            continue;
        }
        const auto substitute =
            std::find_if(substitutes.begin(), substitutes.end(),
                         [&field](const Substitute& each) { return each.type == field.type(); });
        if (substitute == substitutes.end() || field.type() == HeaderType::Unknown) {
            field.encode(out);
        } else {
            substitute->values->encodeLines(out, field.name());
        }
    }
}

void SipMessage::encode(std::string& out) const { encode(out, {}); }

void SipMessage::encode(std::string& out, std::span<const Substitute> substitutes) const {
    const std::string fromContents = mContents ? mContents->getBodyData() : std::string();
    const std::string& body = mContents ? fromContents : mBody;
    out.reserve(out.size() + 512 + body.size());
    encodeStartLine(out);
    encodeHeaders(out, true, substitutes);
    out += "Content-Length: ";
    out += std::to_string(body.size());
    out += "\r\n\r\n";
    out += body;
}

std::string SipMessage::encode() const {
    std::string out;
    encode(out);
    return out;
}

void SipMessage::encodeFragment(std::string& out) const {
    encodeStartLine(out);
    encodeHeaders(out, false, {});
    if (!mBody.empty() || mContents) {
        out += "\r\n";
        out += encodedBody();
    }
}

}  // namespace sip
