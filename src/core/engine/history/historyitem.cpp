/*
 * Translates item types to wire texts and back through one shared table.
 */
#include "engine/history/historyitem.h"

#include <array>

namespace mdl::commhist {

namespace {
// The position is the enum value: FAX stands at index 4 because its value is 4, so a reordered
// entry would break both directions.
constexpr std::array<const wchar_t*, 7> kTypeTexts = {
    L"INCOMING_CALL", L"OUTGOING_CALL", L"MISSED_CALL", L"VOICEMAIL", L"FAX", L"RECORDING", L"IM"};
}  // namespace

const wchar_t* ItemTypeText(HistoryItem::ItemType type) {
    const auto index = static_cast<std::size_t>(type);
    return index < kTypeTexts.size() ? kTypeTexts[index] : L"";
}

std::optional<HistoryItem::ItemType> ItemTypeFromText(const std::wstring& text) {
    for (std::size_t i = 0; i < kTypeTexts.size(); ++i) {
        if (text == kTypeTexts[i]) return static_cast<HistoryItem::ItemType>(i);
    }
    return std::nullopt;
}

}  // namespace mdl::commhist
