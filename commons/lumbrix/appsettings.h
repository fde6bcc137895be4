#pragma once

#include "lumbrix/settings.h"

namespace lumbrix {

// The program's "appsettings.dat" beside the add-in, read for the program's name and vendor.
class AppSettings : public Settings {
public:
    // Beside the add-in's own file; throws LumbrixException "Can't GetModulePath".
    AppSettings();
    explicit AppSettings(const std::filesystem::path& folder);
};

}  // namespace lumbrix
