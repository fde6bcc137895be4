#pragma once

#include <string>
#include <vector>

#include "platform/com/registrystore.h"

namespace mailhost {

// The add-ins the mail client loads at start, by library and connectable class: every add-in key
// with LoadBehavior 3, followed through its ProgID and class to the class's in-process server.
// Entries that lead nowhere are skipped.
struct StartupAddin {
    std::string library;
    std::string clsid;

    bool operator==(const StartupAddin&) const = default;
};
std::vector<StartupAddin> StartupAddins(const com::RegistryStore& registry);

// The class identifiers listed under the office's smart-tag "Recognizers" or "Actions" key.
std::vector<std::string> SmartTagClasses(const com::RegistryStore& registry,
                                         const std::string& kind);

// The in-process server of a class, empty when the class leads nowhere.
std::string InprocServerOf(const com::RegistryStore& registry, const std::string& clsid);

}  // namespace mailhost
