#include "sip_manager/bodies/dtmfmodeheader.h"

#include "sip_manager/bodies/customsipheaders.h"
#include "sipstack/message/sipmessage.h"

namespace mdl {

DtmfModeHeader::DtmfModeHeader(const sip::SipMessage& msg) {
    const auto& values = msg.header(h_XOrliskDtmf);
    if (!values.empty()) {
        mValue = values.front().value();
        mPresent = true;
    }
}

DtmfModeHeader::DtmfModeHeader(std::string value) : mValue(std::move(value)), mPresent(true) {}

std::pair<bool, int> DtmfModeHeader::Query() const {
    if (!mRead && mPresent) {
        const std::size_t start = mValue.find_first_not_of(" \t");
        const std::string text = start == std::string::npos ? std::string() : mValue.substr(start);
        if (text == kDtmfOobSupported) {
            mResult = {true, 0};
        } else if (text == kDtmfOobRequired) {
            mResult = {true, 1};
        }
    }
    mRead = true;
    return mResult;
}

}  // namespace mdl
