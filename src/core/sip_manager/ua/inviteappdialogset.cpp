#include "sip_manager/ua/inviteappdialogset.h"

#include <utility>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sip_manager/ua/inviteappdialog.h"
#include "sip_manager/ua/isipengine.h"
#include "sip_manager/ua/session.h"
#include "sipstack/dum/userprofile.h"

namespace mdl {
namespace {

orlisk::LogChannel g_inviteAppDialogSetChannel(L"sipmanager");

}  // namespace

InviteAppDialogSet::InviteAppDialogSet(ISipEngine& engine, sip::DialogUsageManager& dum)
    : sip::AppDialogSet(dum), engine_(engine) {
    ORLISK_LOG(g_inviteAppDialogSetChannel, orlisk::sev::trace)
        << L"InviteAppDialogSet::InviteAppDialogSet";
}

InviteAppDialogSet::InviteAppDialogSet(ISipEngine& engine, sip::DialogUsageManager& dum,
                                       std::weak_ptr<Session> session)
    : sip::AppDialogSet(dum), engine_(engine), session_(std::move(session)) {
    ORLISK_LOG(g_inviteAppDialogSetChannel, orlisk::sev::trace)
        << L"InviteAppDialogSet::InviteAppDialogSet";
}

InviteAppDialogSet::~InviteAppDialogSet() {
    ORLISK_LOG(g_inviteAppDialogSetChannel, orlisk::sev::trace)
        << L"InviteAppDialogSet::~InviteAppDialogSet";
}

Session* InviteAppDialogSet::GetSession() const { return session_.lock().get(); }

Session* InviteAppDialogSet::SessionOf(sip::AppDialogSetHandle dialogSet) {
    if (!dialogSet.isValid()) {
        return nullptr;
    }
    auto* set = dynamic_cast<InviteAppDialogSet*>(dialogSet.get());
    return set != nullptr ? set->GetSession() : nullptr;
}

void InviteAppDialogSet::SetSession(std::weak_ptr<Session> session) {
    session_ = std::move(session);
}

std::unique_ptr<sip::AppDialog> InviteAppDialogSet::createAppDialog(const sip::SipMessage&) {
    ORLISK_LOG(g_inviteAppDialogSetChannel, orlisk::sev::trace)
        << L"InviteAppDialogSet::createAppDialog";
    return std::make_unique<InviteAppDialog>(mDum);
}

std::shared_ptr<sip::UserProfile> InviteAppDialogSet::selectUASUserProfile(
    const sip::SipMessage& request) {
    if (auto profile = engine_.FindUserProfile(request)) {
        return profile;
    }
    return sip::AppDialogSet::selectUASUserProfile(request);
}

}  // namespace mdl
