#pragma once

#include <memory>

class IAppSettings;

namespace localmachine {

// Keeps the libraries named by the application setting "hooks/exclude-hooks" out of the
// process for as long as it lives. Linux has no library-load hook to install: the list is read
// and logged, so a configuration meant for it is visible in the log, and nothing is refused.
// Created in the application's Initialize step; GUI thread.
class LoadLibraryHook {
public:
    virtual ~LoadLibraryHook() = default;

    static std::unique_ptr<LoadLibraryHook> Create(const IAppSettings& settings);
};

}  // namespace localmachine
