#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace mdl {

// The format parameters of an SDP "a=fmtp" line (RFC 4566 6), name to value, as AMR and AMR-WB
// use them (RFC 4867 8.1): names compared exactly, a name given twice keeps its later value.
using FmtpParameters = std::map<std::string, std::string>;

// Splits at ";" and blanks into "name=value" tokens. A bare name (no "=") is kept with an empty
// value, so that a rule testing for the parameter's presence still sees it.
void ParseFmtpParameters(std::string_view text, FmtpParameters& parameters);

// The value read as an unsigned decimal number; nothing for anything else (signs, blanks,
// overflow, an empty value).
std::optional<unsigned long> ParseUnsignedDecimal(std::string_view value);

// Whether an offered AMR or AMR-WB payload format is one our coders can serve: single channel,
// no redundancy, CRC, robust sorting or interleaving (RFC 4867 8.1). Values that are not numbers
// refuse the codec.
bool IsAcceptableAmrParameters(std::string_view text);

}  // namespace mdl
