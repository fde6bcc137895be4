#pragma once

#include <string>
#include <utility>

namespace sip {
class SipMessage;
}

namespace mdl {

// The peer's out-of-band DTMF preference from the first "X-Orlisk-DTMF" value of a message,
// read on the first query: "OOB-Supported" is mode 0, "OOB-Required" mode 1, exactly and with
// case after leading blanks; anything else, or no header, is invalid. A value type, used by
// the SDP channel on the GUI thread.
class DtmfModeHeader {
public:
    explicit DtmfModeHeader(const sip::SipMessage& msg);
    explicit DtmfModeHeader(std::string value);

    // (valid, mode).
    std::pair<bool, int> Query() const;

private:
    std::string mValue;
    bool mPresent = false;
    mutable bool mRead = false;
    mutable std::pair<bool, int> mResult{false, 0};
};

}  // namespace mdl
