#include "calls/calllistorder.h"

#include <cstdint>
#include <limits>
#include <optional>

#include "orliskutils/logstatement.h"

namespace gui {

namespace {

orlisk::LogChannel g_orderChannel(L"gui");

// The whole text as a signed decimal number with an optional sign, else none.
std::optional<std::int64_t> ParseTimestamp(const std::wstring& text) {
    std::size_t at = 0;
    const bool negative = !text.empty() && text[0] == L'-';
    if (!text.empty() && (text[0] == L'-' || text[0] == L'+')) at = 1;
    if (at == text.size()) return std::nullopt;
    // Accumulated as a negative number so that the minimum of int64 fits.
    std::int64_t value = 0;
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    for (; at < text.size(); ++at) {
        if (text[at] < L'0' || text[at] > L'9') return std::nullopt;
        const int digit = static_cast<int>(text[at] - L'0');
        if (value < (kMin + digit) / 10) return std::nullopt;
        value = value * 10 - digit;
    }
    if (!negative) {
        if (value == kMin) return std::nullopt;
        return -value;
    }
    return value;
}

std::wstring Param(const TargetParams& params, const wchar_t* name) {
    const auto found = params.find(name);
    return found == params.end() ? std::wstring() : found->second;
}

}  // namespace

bool CompareRows(const CallRowOrderKey& a, const CallRowOrderKey& b) {
    if (a.kind != kRemoteCallRowKind || b.kind != kRemoteCallRowKind) return a.kind < b.kind;
    const bool queuedA = a.mediaService == L"queued";
    const bool queuedB = b.mediaService == L"queued";
    if (queuedA != queuedB) return queuedA;
    const auto timeA = ParseTimestamp(a.queuedTimestamp);
    const auto timeB = ParseTimestamp(b.queuedTimestamp);
    if (timeA && timeB) return *timeA < *timeB;
    // A timestamp that converts goes first, so that the order stays transitive.
    return timeA.has_value() && !timeB.has_value();
}

bool ShouldDisplayRemoteCall(TargetParams local, TargetParams remote) {
    if (Param(remote, L"orlisk-media-service") == L"voice_rec") {
        ORLISK_LOG(g_orderChannel, orlisk::sev::info)
            << L"RemoteCallManager::OnDialogAdded, Voicemail call";
        return false;
    }
    const bool parkedMeetOwnerLeg = Param(local, L"orlisk-media-service") == L"ad-hoc-conf" &&
                                    Param(local, L"conference-owner-leg") == L"true" &&
                                    Param(remote, L"orlisk-media-service") == L"parked" &&
                                    local.contains(L"ad-hoc-conf-id");
    if (parkedMeetOwnerLeg) {
        ORLISK_LOG(g_orderChannel, orlisk::sev::info)
            << L"CallListWindow::ShouldDisplayRemoteCall, Parked Adhoc" << std::wstring(41, L' ')
            << L"conference call will be hidden";
        return false;
    }
    return true;
}

}  // namespace gui
