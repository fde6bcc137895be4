#include "views/pagecall.h"

#include <exception>

#include "engine/core/ilocalcallchannel.h"
#include "engine/core/ilocalcallmanager.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "sipstack/message/nameaddr.h"
#include "toolkit/guiservices.h"

namespace gui {

namespace {

orlisk::LogChannel g_pageCallChannel(L"gui");

}  // namespace

bool PageCall::Place(const std::wstring& uri) {
    sip::NameAddr target;
    try {
        target.parse(orlisk::ToNarrowString(uri));
    } catch (const std::exception& e) {
        ORLISK_LOG(g_pageCallChannel, orlisk::sev::warning)
            << L"PageCall::Place: not a SIP address: " << e.what();
        return false;
    }
    const std::string& scheme = target.uri().scheme();
    if ((scheme != "sip" && scheme != "sips") || target.uri().host().empty()) {
        ORLISK_LOG(g_pageCallChannel, orlisk::sev::warning)
            << L"PageCall::Place: not a SIP address";
        return false;
    }
    IGuiServices* services = GetGuiServices();
    mdl::ILocalCallManager* calls = services ? services->GetLocalCallManager() : nullptr;
    if (calls == nullptr) {
        ORLISK_LOG(g_pageCallChannel, orlisk::sev::warning)
            << L"PageCall::Place: no account places calls";
        return false;
    }
    return calls->CreateOutgoing(target, true) != nullptr;
}

}  // namespace gui
