#include "engine/media/mediamodule.h"

#include "engine/media/gipsexception.h"
#include "engine/media/imediamodule.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/programmodule.h"

// Resolved when the module's code is linked into the program itself; null otherwise.
#pragma weak dialcraft_media_module

namespace mdl {
namespace {

orlisk::LogChannel g_channel(L"voiceengine");

IMediaModule* LoadOnce() {
    if (dialcraft_media_module != nullptr) return dialcraft_media_module();
    std::string error;
    IMediaModule* module = MediaModule::Load(MediaModule::Candidates(), error);
    if (module == nullptr) {
        ORLISK_LOG(g_channel, orlisk::sev::error) << "Voice engine unavailable: " << error;
    }
    return module;
}

}  // namespace

IMediaModule* MediaModule::Get() {
    static IMediaModule* const module = LoadOnce();
    return module;
}

IMediaModule& MediaModule::Require() {
    IMediaModule* module = Get();
    if (module == nullptr) throw GipsException("Voice engine unavailable", 0);
    return *module;
}

IMediaModule* MediaModule::Load(const std::vector<std::filesystem::path>& candidates,
                                std::string& error) {
    return orlisk::ProgramModule::Load<IMediaModule>(candidates, kEntryPoint, error);
}

std::vector<std::filesystem::path> MediaModule::Candidates() {
    return orlisk::ProgramModule::Candidates(kFileName, DIALCRAFT_MEDIA_MODULE_DIR);
}

}  // namespace mdl
