#pragma once

#include <string>
#include <vector>

#include "platform/com/registrystore.h"

namespace mailhost {

// The libraries of the add-ins the mail client loads at start: every add-in key with
// LoadBehavior 3, followed through its ProgID and class to the class's in-process server.
// Entries that lead nowhere are skipped.
std::vector<std::string> StartupAddinLibraries(const com::RegistryStore& registry);

// The class identifiers listed under the office's smart-tag "Recognizers" or "Actions" key.
std::vector<std::string> SmartTagClasses(const com::RegistryStore& registry,
                                         const std::string& kind);

// The in-process server of a class, empty when the class leads nowhere.
std::string InprocServerOf(const com::RegistryStore& registry, const std::string& clsid);

}  // namespace mailhost
