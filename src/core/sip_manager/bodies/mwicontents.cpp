#include "sip_manager/bodies/mwicontents.h"

#include <boost/lexical_cast.hpp>
#include <cstdint>
#include <string_view>

#include "sip_manager/bodies/mwiparseexception.h"
#include "sip_manager/bodies/readxmlbody.h"
#include "sipstack/message/parsebuffer.h"
#include "sipstack/message/sipchars.h"

namespace mdl {
namespace {

constexpr std::string_view kSpace = " \t\v\f\r\n";

std::string_view Trim(std::string_view text) {
    const std::size_t first = text.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Lines ended by CR LF, a lone LF or a lone CR; text after the last line end is a last line.
std::vector<std::string> SplitLines(std::string_view text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\r' && text[i] != '\n') continue;
        lines.emplace_back(text.substr(start, i - start));
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        start = i + 1;
    }
    lines.emplace_back(text.substr(start));
    return lines;
}

// The header name a line starts with: up to its colon or first white space.
std::string_view NameOf(std::string_view line) {
    const std::string_view trimmed = Trim(line);
    return trimmed.substr(0, trimmed.find_first_of(":" + std::string(kSpace)));
}

// RFC 3842's names are ABNF literals, which match without regard to case (RFC 5234 section
// 2.3).
bool HasName(std::string_view line, std::string_view name) {
    return sip::chars::IEquals(NameOf(line), name);
}

// The text after the colon that follows the line's name, trimmed.
std::string_view ValueOf(std::string_view line, const char* error) {
    const std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || Trim(line.substr(0, colon)) != NameOf(line))
        throw MwiParseException(error);
    return Trim(line.substr(colon + 1));
}

// "new/old (urgent new/urgent old)": pieces between "/", "(" and ")", empty ones dropped.
std::vector<std::string_view> CountPieces(std::string_view counts) {
    std::vector<std::string_view> pieces;
    std::size_t start = 0;
    while (start <= counts.size()) {
        const std::size_t end = std::min(counts.find_first_of("/()", start), counts.size());
        if (end > start) pieces.push_back(Trim(counts.substr(start, end - start)));
        start = end + 1;
    }
    return pieces;
}

}  // namespace

MwiContents::MwiContents(const sip::HeaderFieldValue& text, const sip::Mime& type)
    : ContentsBase(text, type) {}

MwiContents::~MwiContents() = default;

const sip::Mime& MwiContents::GetStaticType() {
    static const sip::Mime type("application", "simple-message-summary");
    return type;
}

bool MwiContents::Init() { return Register(GetStaticType()); }

bool MwiContents::MessagesWaiting() {
    markChanged();
    return messagesWaiting_;
}

bool MwiContents::GetVoiceMessage(MwiCounts& counts) { return GetClass("Voice-Message", counts); }

bool MwiContents::GetFaxMessage(MwiCounts& counts) { return GetClass("Fax-Message", counts); }

bool MwiContents::GetMissedCallsMessage(MwiCounts& counts) {
    return GetClass("Missed-Calls-Message", counts);
}

bool MwiContents::GetCallRecordingMessage(MwiCounts& counts) {
    return GetClass("Call-Recording-Message", counts);
}

bool MwiContents::GetClass(const std::string& className, MwiCounts& counts) {
    markChanged();
    for (const SummaryLine& line : summaryLines_) {
        if (line.className != className) continue;
        counts = line.counts;
        return true;
    }
    return false;
}

// RFC 3842 section 5.2: the status line, the optional account line and the summary lines, then
// after an empty line the optional message headers.
void MwiContents::parse(sip::ParseBuffer& pb) {
    bool inHeaders = false;
    std::vector<std::string> block;
    for (const std::string& line : SplitLines(BodyText(pb.rest()))) {
        if (HasName(line, "Messages-Waiting")) {
            ReadStatusLine(line);
        } else if (HasName(line, "Message-Account")) {
            ValueOf(line, "Invalid Message Account Line");
        } else if (!line.empty()) {
            if (inHeaders) {
                block.push_back(line);
            } else {
                ReadSummaryLine(line);
            }
        } else if (inHeaders && !block.empty()) {
            headerBlocks_.push_back(std::move(block));
            block.clear();
        } else {
            inHeaders = true;
        }
    }
    if (!block.empty()) headerBlocks_.push_back(std::move(block));
}

void MwiContents::ReadStatusLine(const std::string& line) {
    messagesWaiting_ = ValueOf(line, "Invalid Message Waiting Line") == "yes";
}

void MwiContents::ReadSummaryLine(const std::string& line) {
    const std::size_t colon = line.find(':');
    if (colon == std::string::npos) throw MwiParseException("Invalid Message Summary Line");
    SummaryLine summary{std::string(Trim(std::string_view(line).substr(0, colon))), {}};
    std::int32_t* const counts[] = {&summary.counts.newMessages, &summary.counts.oldMessages,
                                    &summary.counts.urgentNewMessages,
                                    &summary.counts.urgentOldMessages};
    const auto pieces = CountPieces(std::string_view(line).substr(colon + 1));
    for (std::size_t i = 0; i < pieces.size() && i < 4; ++i)
        *counts[i] = boost::lexical_cast<std::int32_t>(std::string(pieces[i]));
    summaryLines_.push_back(std::move(summary));
}

}  // namespace mdl
