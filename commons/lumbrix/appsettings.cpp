#include "lumbrix/appsettings.h"

#include "lumbrix/modulefolder.h"

namespace lumbrix {

AppSettings::AppSettings() : AppSettings(GetModuleFolder()) {}

AppSettings::AppSettings(const std::filesystem::path& folder)
    : Settings(folder / "appsettings.dat") {}

}  // namespace lumbrix
