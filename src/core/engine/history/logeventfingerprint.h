#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/history/logevent.h"

namespace mdl {

// A 64-bit hash of the short fields of an event (id, type, date, time, duration, read flag):
// equal events have equal fingerprints, and the events of one log nearly never share one. A
// reader feeds the fields as it reads them, UTF-8 or wide, in the order Of does, so that a log
// is searched for an event through a vector of fingerprints instead of every stored event.
class LogEventFingerprint {
public:
    void AddText(std::wstring_view text);
    // UTF-8 text; text beyond ASCII is widened into `scratch` first.
    void AddText(std::string_view utf8, std::wstring& scratch);
    void AddFlag(bool flag) { Add(flag ? 1u : 0u); }
    std::uint64_t Value() const { return value_; }

    static std::uint64_t Of(const LogEvent& event);

private:
    void Add(std::uint32_t value) { value_ = (value_ ^ value) * 0x100000001b3u; }

    std::uint64_t value_ = 0xcbf29ce484222325u;
};

// An event id as a number: an optional "-" and decimal digits within 32 bits; empty for
// anything else.
template <typename Char>
std::optional<std::int32_t> LogEventNumber(std::basic_string_view<Char> id) {
    const bool negative = !id.empty() && id[0] == Char('-');
    const std::size_t start = negative ? 1 : 0;
    if (start == id.size()) return std::nullopt;
    const std::int64_t limit = negative ? std::int64_t{1} << 31 : (std::int64_t{1} << 31) - 1;
    std::int64_t value = 0;
    for (std::size_t i = start; i < id.size(); ++i) {
        if (id[i] < Char('0') || id[i] > Char('9')) return std::nullopt;
        value = value * 10 + (id[i] - Char('0'));
        if (value > limit) return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

}  // namespace mdl
