#pragma once

#include <string>
#include <vector>

#include "platform/com/registrystore.h"

namespace mailhost {

// The libraries of the add-ins the mail client loads at start: every add-in key with
// LoadBehavior 3, followed through its ProgID and class to the class's in-process server.
// Entries that lead nowhere are skipped.
std::vector<std::string> StartupAddinLibraries(const com::RegistryStore& registry);

}  // namespace mailhost
