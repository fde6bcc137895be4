#include "sip_manager/bodies/dialoginfo.h"

#include <tuple>

namespace mdl {
namespace {

constexpr const wchar_t* kEventNames[] = {L"cancelled",
                                          L"rejected",
                                          L"replaced",
                                          L"local_bye",
                                          L"remote_bye",
                                          L"error",
                                          L"timeout",
                                          L"cti_not_found",
                                          L"cti_local_early_terminate",
                                          L"cti_remote_early_terminate"};

void WriteParams(std::wostream& out, const wchar_t* name, const DialogInfo::Params& params) {
    out << L'\t' << name << L": [" << std::endl;
    for (const auto& [key, value] : params)
        out << L"\t\t" << key << L": " << value << L',' << std::endl;
    out << L"\t]," << std::endl;
}

}  // namespace

bool DialogInfo::operator==(const DialogInfo& other) const {
    const auto compared = [](const DialogInfo& d) {
        return std::tie(d.id_, d.state_, d.event_, d.callId_, d.localTag_, d.remoteTag_,
                        d.duration_, d.direction_, d.referredBy_, d.referredByDisplayName_,
                        d.localIdentity_, d.localDisplayName_, d.remoteIdentity_,
                        d.remoteDisplayName_, d.remoteTarget_, d.replacesCallId_,
                        d.replacesLocalTag_, d.replacesRemoteTag_);
    };
    return compared(*this) == compared(other);
}

std::wostream& operator<<(std::wostream& out, const DialogInfo& dialog) {
    out << L'{' << std::endl;
    out << L"\tid: " << dialog.id_ << L',' << std::endl;
    if (dialog.callId_) out << L"\tcallId: " << *dialog.callId_ << L',' << std::endl;
    if (dialog.event_) out << L"\tevent: " << kEventNames[*dialog.event_] << L", " << std::endl;
    WriteParams(out, L"localTargetParams", dialog.localTargetParams_);
    WriteParams(out, L"remoteTargetParams", dialog.remoteTargetParams_);
    return out << L'}' << std::endl;
}

}  // namespace mdl
