#pragma once

#include <filesystem>

namespace lumbrix {

// The folder of the file that holds the add-in's code (the shared library when the host loaded
// it, the program otherwise), found from an address inside it. Throws LumbrixException
// "Can't GetModulePath" when the system cannot tell.
std::filesystem::path GetModuleFolder();

}  // namespace lumbrix
