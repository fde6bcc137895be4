#pragma once

#include <string>

namespace labserver {

// The time zone an Exchange availability request declares in its <t:TimeZone> block: a bias
// (UTC = local + bias, in minutes) and, when both months are set, a yearly change to daylight
// time and back, each at a local wall-clock time on the n-th (5: last) weekday of a month.
// Times are seconds of naive date-times. A request without the block declares UTC. Plain value.
class DeclaredZone {
public:
    struct Change {
        long long bias = 0;
        int hour = 0;
        int minute = 0;
        int dayOrder = 1;
        int month = 0;
        int weekday = 0;  // 0 = Sunday
    };

    // Read from a client's flat SOAP body; throws std::runtime_error for an unreadable block.
    static DeclaredZone FromRequest(const std::string& body);

    long long ToLocal(long long utc) const;
    long long ToUtc(long long local) const;

private:
    bool HasDaylight() const { return standard_.month != 0 && daylight_.month != 0; }
    // The local wall-clock time of `change` in `year`.
    static long long ChangeAt(int year, const Change& change);

    long long bias_ = 0;
    Change standard_;
    Change daylight_;
};

}  // namespace labserver
