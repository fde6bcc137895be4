#include "sipmessage.h"

#include <cctype>
#include <stdexcept>

namespace labserver {
namespace {

constexpr std::size_t kMaxBody = 1u << 20;
constexpr std::size_t kMaxHead = 64u << 10;

std::string LowerCase(std::string text) {
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

std::string Trimmed(const std::string& text) {
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return text.substr(first, text.find_last_not_of(" \t") - first + 1);
}

// RFC 3261 7.3.3.
std::string FullName(const std::string& lowerName) {
    static const std::pair<const char*, const char*> kCompact[] = {{"i", "call-id"},
                                                                   {"m", "contact"},
                                                                   {"e", "content-encoding"},
                                                                   {"l", "content-length"},
                                                                   {"c", "content-type"},
                                                                   {"f", "from"},
                                                                   {"s", "subject"},
                                                                   {"k", "supported"},
                                                                   {"t", "to"},
                                                                   {"v", "via"},
                                                                   {"o", "event"},
                                                                   {"u", "allow-events"}};
    for (const auto& [compact, full] : kCompact) {
        if (lowerName == compact) return full;
    }
    return lowerName;
}

}  // namespace

std::string SipMessage::Method() const {
    return IsRequest() ? startLine.substr(0, startLine.find(' ')) : "";
}

std::string SipMessage::StatusCode() const { return IsRequest() ? "" : startLine.substr(8, 3); }

std::string SipMessage::Header(const std::string& lowerName) const {
    for (const auto& [name, value] : headers) {
        if (name == lowerName) return value;
    }
    return {};
}

std::vector<std::string> SipMessage::HeaderValues(const std::string& lowerName) const {
    std::vector<std::string> values;
    for (const auto& [name, value] : headers) {
        if (name != lowerName) continue;
        bool quoted = false;
        int angle = 0;
        std::string current;
        for (char c : value) {
            if (c == '"') quoted = !quoted;
            if (!quoted && c == '<') ++angle;
            if (!quoted && c == '>' && angle > 0) --angle;
            if (c == ',' && !quoted && angle == 0) {
                values.push_back(Trimmed(current));
                current.clear();
            } else {
                current += c;
            }
        }
        values.push_back(Trimmed(current));
    }
    return values;
}

std::optional<SipMessage> TakeSipMessage(std::string& buffer) {
    const auto start = buffer.find_first_not_of("\r\n");
    if (start == std::string::npos) {
        buffer.clear();
        return std::nullopt;
    }
    buffer.erase(0, start);
    const auto headEnd = buffer.find("\r\n\r\n");
    if (headEnd == std::string::npos) {
        if (buffer.size() > kMaxHead) throw std::runtime_error("header section too long");
        return std::nullopt;
    }
    SipMessage message;
    std::optional<std::size_t> length;
    std::size_t at = 0;
    bool first = true;
    while (at < headEnd) {
        auto lineEnd = buffer.find("\r\n", at);
        std::string line = buffer.substr(at, lineEnd - at);
        at = lineEnd + 2;
        // Folded continuation lines (RFC 3261 7.3.1) belong to the line before.
        while (at < headEnd && (buffer[at] == ' ' || buffer[at] == '\t')) {
            lineEnd = buffer.find("\r\n", at);
            line += " " + Trimmed(buffer.substr(at, lineEnd - at));
            at = lineEnd + 2;
        }
        if (first) {
            message.startLine = line;
            first = false;
            continue;
        }
        const auto colon = line.find(':');
        if (colon == std::string::npos) throw std::runtime_error("header line without a colon");
        std::string name = FullName(LowerCase(Trimmed(line.substr(0, colon))));
        std::string value = Trimmed(line.substr(colon + 1));
        if (name == "content-length") {
            if (value.empty() || value.size() > 7 ||
                value.find_first_not_of("0123456789") != std::string::npos ||
                std::stoul(value) > kMaxBody) {
                throw std::runtime_error("bad Content-Length " + value);
            }
            length = std::stoul(value);
        }
        message.headers.emplace_back(std::move(name), std::move(value));
    }
    // Over a stream a message without a length cannot be told from the next (RFC 3261 18.3).
    if (!length) throw std::runtime_error("no Content-Length");
    const std::size_t bodyStart = headEnd + 4;
    if (buffer.size() - bodyStart < *length) return std::nullopt;
    message.body = buffer.substr(bodyStart, *length);
    buffer.erase(0, bodyStart + *length);
    return message;
}

std::string HeaderParameter(const std::string& value, const std::string& name) {
    const auto close = value.find('>');
    const std::string params = LowerCase(close == std::string::npos ? value : value.substr(close));
    const std::string wanted = ";" + LowerCase(name) + "=";
    std::size_t at = params.find(wanted);
    if (at == std::string::npos) return {};
    at += wanted.size();
    const std::size_t offset = close == std::string::npos ? 0 : close;
    const auto end = params.find_first_of(";, \t", at);
    return value.substr(offset + at, (end == std::string::npos ? params.size() : end) - at);
}

std::string HeaderUri(const std::string& value) {
    const auto open = value.find('<');
    if (open != std::string::npos) {
        const auto close = value.find('>', open);
        return value.substr(open + 1,
                            close == std::string::npos ? std::string::npos : close - open - 1);
    }
    return Trimmed(value.substr(0, value.find(';')));
}

}  // namespace labserver
