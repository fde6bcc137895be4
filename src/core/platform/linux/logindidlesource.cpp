#include "platform/linux/logindidlesource.h"

#include <sdbus-c++/sdbus-c++.h>
#include <time.h>

namespace {

constexpr const char* kSessionInterface = "org.freedesktop.login1.Session";
constexpr std::chrono::milliseconds kCallTimeout{500};

std::uint64_t MonotonicMicroseconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1000000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1000u;
}

}  // namespace

LogindIdleSource::LogindIdleSource(std::unique_ptr<sdbus::IConnection> connection,
                                   std::unique_ptr<sdbus::IProxy> session)
    : connection_(std::move(connection)), session_(std::move(session)) {}

LogindIdleSource::~LogindIdleSource() = default;

std::unique_ptr<LogindIdleSource> LogindIdleSource::Open() {
    try {
        auto connection = sdbus::createSystemBusConnection();
        connection->setMethodCallTimeout(kCallTimeout);
        // logind resolves "auto" to the caller's own session.
        auto session = sdbus::createProxy(*connection, "org.freedesktop.login1",
                                          "/org/freedesktop/login1/session/auto");
        session->finishRegistration();
        std::unique_ptr<LogindIdleSource> source(
            new LogindIdleSource(std::move(connection), std::move(session)));
        if (!source->IdleTime()) return nullptr;
        return source;
    } catch (const sdbus::Error&) {
        return nullptr;
    }
}

std::optional<std::chrono::milliseconds> LogindIdleSource::IdleTime() {
    try {
        const bool idle =
            session_->getProperty("IdleHint").onInterface(kSessionInterface).get<bool>();
        if (!idle) return std::chrono::milliseconds(0);
        const auto since = session_->getProperty("IdleSinceHintMonotonic")
                               .onInterface(kSessionInterface)
                               .get<std::uint64_t>();
        const std::uint64_t now = MonotonicMicroseconds();
        return std::chrono::milliseconds(now > since ? (now - since) / 1000u : 0u);
    } catch (const sdbus::Error&) {
        return std::nullopt;
    }
}
