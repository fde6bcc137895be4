#include "engine/history/logeventfingerprint.h"

#include <algorithm>

#include "orliskutils/textconversion.h"

namespace mdl {

namespace {

// Ends each text, so that texts moved from one field to the next change the value. No code
// point has it.
constexpr std::uint32_t kEndOfText = 0xFFFFFFFFu;

}  // namespace

void LogEventFingerprint::AddText(std::wstring_view text) {
    for (const wchar_t c : text) Add(static_cast<std::uint32_t>(c));
    Add(kEndOfText);
}

void LogEventFingerprint::AddText(std::string_view utf8, std::wstring& scratch) {
    // As decoding reads it: a byte of ASCII but NUL is its own code point.
    if (std::all_of(utf8.begin(), utf8.end(),
                    [](char c) { return static_cast<unsigned char>(c) - 1u < 0x7Fu; })) {
        for (const char c : utf8) Add(static_cast<unsigned char>(c));
        Add(kEndOfText);
        return;
    }
    scratch.clear();
    orlisk::AppendUtf8(scratch, utf8);
    AddText(scratch);
}

std::uint64_t LogEventFingerprint::Of(const LogEvent& event) {
    LogEventFingerprint fingerprint;
    for (const std::wstring* text :
         {&event.id, &event.type, &event.date, &event.time, &event.duration}) {
        fingerprint.AddText(*text);
    }
    fingerprint.AddFlag(event.isRead);
    return fingerprint.Value();
}

}  // namespace mdl
