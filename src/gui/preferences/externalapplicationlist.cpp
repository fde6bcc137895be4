/*
 * Converts the application list to and from the single text kept in the settings. Records are
 * split first and then their fields, both by a splitter that drops empty pieces, so positions hold
 * only if no field is empty. Expressions may be empty and are therefore written as a marker word.
 * Launch URI and description have no such marker and must not be empty.
 */
#include "preferences/externalapplicationlist.h"

namespace mdl {

namespace {

// Four leading fields plus four rules of three fields each: 4 + 4 * 3 = 16.
constexpr std::size_t kFieldCount = 16;
constexpr std::wstring_view kEmptyWord = L"empty";
constexpr std::wstring_view kTrue = L"true";
constexpr std::wstring_view kFalse = L"false";

std::wstring ReadExpression(const std::wstring& field) {
    return field == kEmptyWord ? std::wstring() : field;
}

std::wstring_view WriteExpression(const std::wstring& expression) {
    return expression.empty() ? kEmptyWord : std::wstring_view(expression);
}

}  // namespace

// Splitting "a||b|" at "|" gives "a" and "b". The separator must not be empty, since the scan
// moves on by its length.
std::vector<std::wstring> SplitNonEmpty(std::wstring_view text, std::wstring_view separator) {
    std::vector<std::wstring> pieces;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t found = text.find(separator, start);
        const std::size_t end = found == std::wstring_view::npos ? text.size() : found;
        if (end > start) pieces.emplace_back(text.substr(start, end - start));
        if (found == std::wstring_view::npos) break;
        start = found + separator.size();
    }
    return pieces;
}

std::vector<ExternalApplication> ParseApplications(std::wstring_view text) {
    std::vector<ExternalApplication> applications;
    for (const std::wstring& record : SplitNonEmpty(text, kRecordSeparator)) {
        const std::vector<std::wstring> fields = SplitNonEmpty(record, kFieldSeparator);
        // A record with any other number of fields is left out whole, and the rest are still read.
        if (fields.size() != kFieldCount) continue;
        ExternalApplication application;
        application.launchUri = fields[0];
        application.description = fields[1];
        // Only the exact word "true" switches a flag on; any other text reads as off.
        application.autoLaunch = fields[2] == kTrue;
        application.showShortcut = fields[3] == kTrue;
        application.expressions.clear();
        // Rules start at fields 4, 7, 10 and 13; the last one ends at field 15.
        for (std::size_t at = 4; at + 2 < kFieldCount; at += 3) {
            application.expressions.push_back(
                {fields[at], ReadExpression(fields[at + 1]), ReadExpression(fields[at + 2])});
        }
        applications.push_back(std::move(application));
    }
    return applications;
}

// Writes the fields in the order ParseApplications expects. An application needs exactly four
// rules here, or its record will not have the 16 fields required when it is read.
std::wstring SerializeApplications(const std::vector<ExternalApplication>& applications) {
    std::wstring text;
    for (const ExternalApplication& application : applications) {
        if (!text.empty()) text += kRecordSeparator;
        text += application.launchUri;
        text += kFieldSeparator;
        text += application.description;
        text += kFieldSeparator;
        text += application.autoLaunch ? kTrue : kFalse;
        text += kFieldSeparator;
        text += application.showShortcut ? kTrue : kFalse;
        for (const ExternalApplicationExpression& rule : application.expressions) {
            text += kFieldSeparator;
            text += rule.variable;
            text += kFieldSeparator;
            text += WriteExpression(rule.matchExpression);
            text += kFieldSeparator;
            text += WriteExpression(rule.replaceExpression);
        }
    }
    return text;
}

// Nothing is escaped when writing, so a separator inside a value would split it on reading and
// shift the fields after it.
bool IsStorableText(std::wstring_view text) {
    return text.find(kRecordSeparator) == std::wstring_view::npos &&
           text.find(kFieldSeparator) == std::wstring_view::npos;
}

}  // namespace mdl
