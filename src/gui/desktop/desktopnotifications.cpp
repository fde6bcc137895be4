#include "gui/desktop/desktopnotifications.h"

#include <map>
#include <vector>

#include "gui/desktop/busloopsource.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"

namespace gui {

namespace {

orlisk::LogChannel g_noticeChannel(L"gui");

constexpr const char* kName = "org.freedesktop.Notifications";
constexpr const char* kPath = "/org/freedesktop/Notifications";
constexpr std::uint32_t kExpired = 1;

}  // namespace

DesktopNotifications::DesktopNotifications() = default;

DesktopNotifications::~DesktopNotifications() {
    loop_.reset();
    server_.reset();
}

bool DesktopNotifications::Connect() {
    if (server_) return true;
    try {
        connection_ = sdbus::createSessionBusConnection();
        server_ = sdbus::createProxy(*connection_, kName, kPath);
        server_->uponSignal("ActionInvoked")
            .onInterface(kName)
            .call([this](std::uint32_t id, const std::string& action) {
                OnActionInvoked(id, action);
            });
        server_->uponSignal("NotificationClosed")
            .onInterface(kName)
            .call([this](std::uint32_t id, std::uint32_t reason) { OnClosed(id, reason); });
        server_->finishRegistration();
        loop_ = std::make_unique<BusLoopSource>(*connection_);
    } catch (const sdbus::Error& e) {
        ORLISK_LOG(g_noticeChannel, orlisk::sev::warning)
            << L"DesktopNotifications::Connect: " << e.getMessage();
        server_.reset();
        connection_.reset();
        return false;
    }
    return true;
}

bool DesktopNotifications::Show(const std::wstring& applicationName, const std::wstring& title,
                                const std::wstring& text, int timeoutMs) {
    if (!Connect()) return false;
    // The body is markup to most servers.
    const std::wstring escaped = [&text] {
        std::wstring out;
        for (wchar_t c : text) {
            if (c == L'&')
                out += L"&amp;";
            else if (c == L'<')
                out += L"&lt;";
            else if (c == L'>')
                out += L"&gt;";
            else
                out += c;
        }
        return out;
    }();
    const std::vector<std::string> actions{"default", orlisk::ToNarrowString(title)};
    const std::map<std::string, sdbus::Variant> hints{{"urgency", sdbus::Variant(std::uint8_t{1})}};
    try {
        std::uint32_t id = 0;
        server_->callMethod("Notify")
            .onInterface(kName)
            .withArguments(orlisk::ToNarrowString(applicationName), latest_, std::string(),
                           orlisk::ToNarrowString(title), orlisk::ToNarrowString(escaped), actions,
                           hints, std::int32_t{timeoutMs})
            .storeResultsTo(id);
        latest_ = id;
    } catch (const sdbus::Error& e) {
        ORLISK_LOG(g_noticeChannel, orlisk::sev::warning)
            << L"DesktopNotifications::Show: " << e.getMessage();
        return false;
    }
    // Signals read while waiting for the reply wait in the connection's queue.
    loop_->Drain();
    return true;
}

void DesktopNotifications::OnActionInvoked(std::uint32_t id, const std::string& action) {
    if (id != latest_ || latest_ == 0 || action != "default") return;
    latest_ = 0;
    clicked();
}

void DesktopNotifications::OnClosed(std::uint32_t id, std::uint32_t reason) {
    if (id != latest_ || latest_ == 0) return;
    latest_ = 0;
    if (reason == kExpired) timedOut();
}

}  // namespace gui
