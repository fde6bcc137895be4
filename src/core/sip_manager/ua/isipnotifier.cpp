#include "sip_manager/ua/isipnotifier.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"

namespace mdl {
namespace {

orlisk::LogChannel g_iSipNotifierChannel(L"sipmanager");

std::weak_ptr<ISipNotifier>& Installed() {
    static std::weak_ptr<ISipNotifier> notifier;
    return notifier;
}

}  // namespace

void SetSipNotifier(std::weak_ptr<ISipNotifier> notifier) { Installed() = std::move(notifier); }

void PostSipNotification(const std::wstring& name, std::any value) {
    if (auto notifier = Installed().lock()) {
        notifier->Post(name, std::move(value));
        return;
    }
    ORLISK_LOG(g_iSipNotifierChannel, orlisk::sev::info)
        << L"No notifier installed, dropped " << name;
}

}  // namespace mdl
