/*
 * Turns a string of one-character free/busy codes into calendar intervals in a single pass,
 * lengthening the last interval while its code repeats and opening another when a different
 * non-free code comes. The case-folding comparison below it is the key order of the CalendarUsers
 * map.
 */
#include "engine/presence/calendaritem.h"

#include <algorithm>
#include <cwctype>
#include <optional>

#include <boost/date_time/posix_time/posix_time.hpp>

namespace exchange {

bool case_insensitive_less::operator()(const std::wstring& a, const std::wstring& b) const {
    return std::lexicographical_compare(
        a.begin(), a.end(), b.begin(), b.end(),
        [](wchar_t x, wchar_t y) { return std::towlower(x) < std::towlower(y); });
}

int BusyStatusFromFreeBusyCode(wchar_t code) {
    switch (code) {
        case L'1': return CalendarItem::TENTATIVE;
        case L'2': return CalendarItem::BUSY;
        case L'3': return CalendarItem::OOF;
        default: return CalendarItem::FREE;
    }
}

std::vector<CalendarItem> BusyRunsFromFreeBusyCodes(const std::wstring& codes,
                                                    const boost::posix_time::ptime& start,
                                                    int intervalMinutes) {
    namespace pt = boost::posix_time;
    std::vector<CalendarItem> items;
    const pt::time_duration slot = pt::minutes(intervalMinutes);
    std::optional<wchar_t> open;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const wchar_t code = codes[i];
        // `open` is the code of the run still growing, so items is not empty when it matches. A
        // free slot clears it, which keeps the codes 2, 0, 2 as two items.
        if (open && *open == code) {
            items.back().end += slot;
            continue;
        }
        open.reset();
        const int status = BusyStatusFromFreeBusyCode(code);
        if (status == CalendarItem::FREE) continue;
        open = code;
        CalendarItem item;
        item.busyStatus = status;
        // With 30-minute slots the codes 0221 give busy from start+30 to start+90, then tentative
        // from start+90 to start+120.
        item.start = start + slot * static_cast<int>(i);
        item.end = item.start + slot;
        items.push_back(item);
    }
    return items;
}

}  // namespace exchange
