#include "engine/core/storedactivationinfo.h"

#include <exception>

#include "engine/core/deviceactivationrecord.h"
#include "engine/core/isettingsmanager.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"

namespace mdl {

namespace {
orlisk::LogChannel g_storedActivationInfoChannel(L"engine");
}  // namespace

std::optional<DeviceActivationInfo> StoredActivationInfo(const ISettingsManager& settings) {
    try {
        if (!settings.HasDeviceActivationTicket()) return std::nullopt;
        const DeviceActivationInfo info =
            ParseActivationResponse(orlisk::ToNarrowString(settings.GetDeviceActivationInfo()));
        if (info.ticket.empty()) return std::nullopt;
        return info;
    } catch (const std::exception& e) {
        // The record's text is secret: only the reader's complaint is logged.
        ORLISK_LOG(g_storedActivationInfoChannel, orlisk::sev::warning)
            << "StoredActivationInfo: unreadable record: " << e.what();
        return std::nullopt;
    }
}

}  // namespace mdl
