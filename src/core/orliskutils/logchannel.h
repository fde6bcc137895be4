#pragma once

namespace orlisk {

// A named log channel. Each component declares one as a static object; records name their
// channel by its address and the log file shows the name. Channels link themselves into a
// process-wide list during static initialisation, before any thread starts, so the list takes
// no lock.
class LogChannel {
public:
    // `name` must outlive the channel (a string literal).
    explicit LogChannel(const wchar_t* name);
    LogChannel(const LogChannel&) = delete;
    LogChannel& operator=(const LogChannel&) = delete;

    const wchar_t* Name() const { return name_; }
    const LogChannel* Next() const { return next_; }

    // The most recently constructed channel; walk the list with Next().
    static const LogChannel* First();

private:
    const LogChannel* next_;
    const wchar_t* name_;
};

}  // namespace orlisk
