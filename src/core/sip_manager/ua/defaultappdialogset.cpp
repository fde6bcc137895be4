#include "sip_manager/ua/defaultappdialogset.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "sipstack/dum/userprofile.h"

namespace mdl {
namespace {

orlisk::LogChannel g_defaultAppDialogSetChannel(L"sipmanager");

}  // namespace

DefaultAppDialogSet::DefaultAppDialogSet(ISipEngine& engine, sip::DialogUsageManager& dum)
    : sip::AppDialogSet(dum), engine_(engine) {
    ORLISK_LOG(g_defaultAppDialogSetChannel, orlisk::sev::trace)
        << L"DefaultAppDialogSet::DefaultAppDialogSet";
}

DefaultAppDialogSet::~DefaultAppDialogSet() {
    ORLISK_LOG(g_defaultAppDialogSetChannel, orlisk::sev::trace)
        << L"DefaultAppDialogSet::~DefaultAppDialogSet";
}

ISipEngine& DefaultAppDialogSet::GetEngine() const {
    ORLISK_LOG(g_defaultAppDialogSetChannel, orlisk::sev::trace)
        << L"DefaultAppDialogSet::GetEngine";
    return engine_;
}

std::shared_ptr<sip::UserProfile> DefaultAppDialogSet::selectUASUserProfile(
    const sip::SipMessage& request) {
    if (auto profile = engine_.FindUserProfile(request)) {
        return profile;
    }
    return sip::AppDialogSet::selectUASUserProfile(request);
}

}  // namespace mdl
