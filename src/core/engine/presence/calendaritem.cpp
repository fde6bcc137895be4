#include "engine/presence/calendaritem.h"

#include <algorithm>
#include <cwctype>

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

}  // namespace exchange
