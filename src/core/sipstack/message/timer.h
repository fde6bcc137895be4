#pragma once

namespace sip {

// The transaction timer values of RFC 3261 17 (table 4), in milliseconds.
class Timer {
public:
    static constexpr unsigned long T1 = 500;
    static constexpr unsigned long T2 = 4000;
    static constexpr unsigned long T4 = 5000;
    static constexpr unsigned long TB = 64 * T1;
    static constexpr unsigned long TF = 64 * T1;
    static constexpr unsigned long TH = 64 * T1;
};

}  // namespace sip
