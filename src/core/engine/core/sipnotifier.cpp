#include "engine/core/sipnotifier.h"

#include <exception>
#include <stdexcept>
#include <utility>

#include "engine/core/inotificationcentre.h"
#include "engine/core/notificationbase.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"

namespace mdl {
namespace {

orlisk::LogChannel g_sipNotifierChannel(L"engine");

}  // namespace

SipNotifier::SipNotifier(std::shared_ptr<INotificationCentre> centre) : centre_(std::move(centre)) {
    if (!centre_) throw std::invalid_argument("SipNotifier: no notification centre");
}

void SipNotifier::Post(const std::wstring& name, std::any value) {
    try {
        centre_->Post(std::make_shared<NotificationBase>(name, std::move(value)));
    } catch (const std::exception& error) {
        ORLISK_LOG(g_sipNotifierChannel, orlisk::sev::error)
            << L"A listener of " << name << L" failed: " << orlisk::Utf8ToWideString(error.what());
    }
}

}  // namespace mdl
