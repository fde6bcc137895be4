#include "calls/calltypednumber.h"

#include <boost/algorithm/string/trim.hpp>

#include "calls/icallmanager.h"
#include "engine/account/useraccount.h"
#include "engine/core/addressutils.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/validators.h"
#include "sipstack/message/nameaddr.h"
#include "sipstack/message/parseexception.h"

namespace gui {

namespace {

orlisk::LogChannel g_typedNumberChannel(L"gui");

}  // namespace

PostDialDigitSender::DialString SplitTypedNumber(const std::wstring& text) {
    PostDialDigitSender::DialString split = PostDialDigitSender::Split(text);
    if (split.postDialDigits.find_first_not_of(L"p,0123456789*# ") != std::wstring::npos)
        return {text, {}};
    return split;
}

bool CallTypedNumber(mdl::UserAccount* account, mdl::ICallManager* calls,
                     const std::wstring& text) {
    const PostDialDigitSender::DialString split = SplitTypedNumber(text);
    if (!orlisk::IsValidPhoneNumber(split.number)) return false;
    if (account == nullptr || calls == nullptr) {
        ORLISK_LOG(g_typedNumberChannel, orlisk::sev::info)
            << L"CallTypedNumber: no account to call from";
        return false;
    }
    sip::NameAddr target;
    try {
        mdl::NormalizeContactUri(*account, boost::trim_copy(split.number), target);
    } catch (const sip::ParseException& error) {
        ORLISK_LOG(g_typedNumberChannel, orlisk::sev::info)
            << L"CallTypedNumber: cannot call " << text << L": "
            << orlisk::Utf8ToWideString(error.what());
        return false;
    }
    calls->DialAddress(target, split.postDialDigits);
    return true;
}

}  // namespace gui
