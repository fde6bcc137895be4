#include "calls/mutestateresetter.h"

#include <exception>

#include "engine/core/ilocalcallmanager.h"
#include "engine/media/isoundsettings.h"
#include "orliskutils/logexecutiontime.h"
#include "orliskutils/logstatement.h"

namespace gui {

namespace {

orlisk::LogChannel g_muteChannel(L"gui");

}  // namespace

MuteStateResetter::MuteStateResetter(mdl::ILocalCallManager& calls, mdl::ISoundSettings& sound)
    : calls_(calls),
      sound_(sound),
      terminatedConnection_(calls.ConnectCallTerminated(
          [this](const mdl::ILocalCallManager::ChannelPtr&) { OnCallTerminated(); })) {}

void MuteStateResetter::OnCallTerminated() {
    ORLISK_LOG_EXECUTION_TIME(g_muteChannel, orlisk::sev::info);
    try {
        if (calls_.GetCallsCount() > 0) return;
        if (sound_.GetMicMute()) sound_.SetMicMute(false);
    } catch (const std::exception& e) {
        // The other listeners of the call's end still run.
        ORLISK_LOG(g_muteChannel, orlisk::sev::error)
            << L"Error when trying to reset the mute state: " << e.what();
    }
}

}  // namespace gui
