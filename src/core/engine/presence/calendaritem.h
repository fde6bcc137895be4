#pragma once

#include <map>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/ptime.hpp>

namespace exchange {

// One interval of a person's calendar as an Exchange server tells it. Copied freely.
struct CalendarItem {
    enum BusyStatus { FREE = 0, BUSY = 1, TENTATIVE = 2, OOF = 3 };

    int busyStatus = FREE;
    boost::posix_time::ptime start;  // not-a-date-time until set
    boost::posix_time::ptime end;
    std::wstring subject;
    bool privateKnown = false;
    int isPrivate = 0;  // 1 private, 0 not; meaningful only when privateKnown
};

// Orders addresses without regard to letter case, so two spellings of one address are one key.
struct case_insensitive_less {
    bool operator()(const std::wstring& a, const std::wstring& b) const;
};

// A merged free/busy code character: '1' tentative, '2' busy, '3' out of office; anything else
// (free '0', no data '4') is free.
int BusyStatusFromFreeBusyCode(wchar_t code);

// The intervals of a merged free/busy code string whose first slot starts at `start`: each run
// of one non-free code is one item with that code's status.
std::vector<CalendarItem> BusyRunsFromFreeBusyCodes(const std::wstring& codes,
                                                    const boost::posix_time::ptime& start,
                                                    int intervalMinutes);

// Each person's intervals by address, two spellings of one address being one person.
using CalendarUsers = std::map<std::wstring, std::vector<CalendarItem>, case_insensitive_less>;

}  // namespace exchange
