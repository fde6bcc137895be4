#pragma once

#include <filesystem>

#include "gui/desktop/autostartmanager.h"

// The XDG autostart entry $XDG_CONFIG_HOME/autostart/dialcraft.desktop, starting this executable
// with "--background". Switched off, the entry is removed rather than left pointing at a program
// that ends at once.
class AutoStartManagerImpl final : public AutoStartManager {
public:
    explicit AutoStartManagerImpl(std::filesystem::path executable);

    bool IsAutoStarting() override;
    void SetAutoStart(bool on) override;

    std::filesystem::path EntryFile() const;

private:
    std::filesystem::path executable_;
};
