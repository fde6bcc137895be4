#include "sip_manager/ua/inviteappdialog.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"

namespace mdl {
namespace {

orlisk::LogChannel channel(L"sipmanager");

}  // namespace

InviteAppDialog::InviteAppDialog(sip::DialogUsageManager& dum) : sip::AppDialog(dum) {
    ORLISK_LOG(channel, orlisk::sev::trace) << L"InviteAppDialog::InviteAppDialog";
}

InviteAppDialog::~InviteAppDialog() {
    ORLISK_LOG(channel, orlisk::sev::trace) << L"InviteAppDialog::~InviteAppDialog";
}

}  // namespace mdl
