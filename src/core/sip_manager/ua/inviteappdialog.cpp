#include "sip_manager/ua/inviteappdialog.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"

namespace mdl {
namespace {

orlisk::LogChannel g_inviteAppDialogChannel(L"sipmanager");

}  // namespace

InviteAppDialog::InviteAppDialog(sip::DialogUsageManager& dum) : sip::AppDialog(dum) {
    ORLISK_LOG(g_inviteAppDialogChannel, orlisk::sev::trace) << L"InviteAppDialog::InviteAppDialog";
}

InviteAppDialog::~InviteAppDialog() {
    ORLISK_LOG(g_inviteAppDialogChannel, orlisk::sev::trace)
        << L"InviteAppDialog::~InviteAppDialog";
}

}  // namespace mdl
