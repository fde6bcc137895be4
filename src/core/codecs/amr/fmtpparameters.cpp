#include "codecs/amr/fmtpparameters.h"

#include <charconv>

namespace mdl {

namespace {

// The pieces of `text` between separators, empty pieces dropped.
template <typename IsSeparator, typename Visit>
void ForEachPiece(std::string_view text, IsSeparator isSeparator, Visit visit) {
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || isSeparator(text[i])) {
            if (i > start) {
                visit(text.substr(start, i - start));
            }
            start = i + 1;
        }
    }
}

}  // namespace

void ParseFmtpParameters(std::string_view text, FmtpParameters& parameters) {
    const auto tokenSeparator = [](char c) { return c == ';' || c == ' ' || c == '\t'; };
    ForEachPiece(text, tokenSeparator, [&parameters](std::string_view token) {
        std::string name;
        std::string value;
        int index = 0;
        ForEachPiece(
            token, [](char c) { return c == '='; },
            [&](std::string_view piece) {
                if (index == 0) {
                    name = piece;
                } else if (index == 1) {
                    value = piece;
                }
                ++index;
            });
        if (!name.empty()) {
            parameters[name] = value;
        }
    });
}

std::optional<unsigned long> ParseUnsignedDecimal(std::string_view value) {
    unsigned long number = 0;
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (value.empty() || error != std::errc{} || end != value.data() + value.size()) {
        return std::nullopt;
    }
    return number;
}

bool IsAcceptableAmrParameters(std::string_view text) {
    FmtpParameters parameters;
    ParseFmtpParameters(text, parameters);
    if (const auto it = parameters.find("max-red"); it != parameters.end()) {
        const auto maxRed = ParseUnsignedDecimal(it->second);
        if (!maxRed || *maxRed > 0) {
            return false;
        }
    }
    for (const char* refused : {"crc", "robust-sorting", "interleaving"}) {
        if (parameters.count(refused) != 0) {
            return false;
        }
    }
    if (const auto it = parameters.find("channels"); it != parameters.end()) {
        return ParseUnsignedDecimal(it->second) == 1UL;
    }
    return true;
}

}  // namespace mdl
