#include "sip_manager/bodies/lazynameaddr.h"

namespace mdl {

const sip::NameAddr& LazyNameAddr::Get() {
    if (!mParsed) {
        const std::string& text = mText.value();
        const std::size_t start = text.find_first_not_of(" \t\r\n");
        mNameAddr.parse(start == std::string::npos ? std::string_view()
                                                   : std::string_view(text).substr(start));
        mParsed = true;
    }
    return mNameAddr;
}

}  // namespace mdl
