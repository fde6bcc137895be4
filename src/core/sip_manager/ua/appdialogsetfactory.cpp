#include "sip_manager/ua/appdialogsetfactory.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sip_manager/ua/defaultappdialogset.h"
#include "sip_manager/ua/inviteappdialogset.h"
#include "sipstack/message/sipmessage.h"

namespace mdl {
namespace {

orlisk::LogChannel g_appDialogSetFactoryChannel(L"sipmanager");

}  // namespace

AppDialogSetFactory::AppDialogSetFactory(ISipEngine& engine) : engine_(engine) {}

std::unique_ptr<sip::AppDialogSet> AppDialogSetFactory::createAppDialogSet(
    sip::DialogUsageManager& dum, const sip::SipMessage& request) {
    ORLISK_LOG(g_appDialogSetFactoryChannel, orlisk::sev::trace)
        << L"AppDialogSetFactory::createAppDialogSet";
    if (request.isRequest() && request.method() == sip::INVITE) {
        return std::make_unique<InviteAppDialogSet>(engine_, dum);
    }
    return std::make_unique<DefaultAppDialogSet>(engine_, dum);
}

}  // namespace mdl
