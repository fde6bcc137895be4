#pragma once

#include <string>

#include "engine/remotesettings/remotesettings.h"

namespace mdl {

// Reads the server's provisioned configuration document (root `user-info`) into the values of a
// RemoteSettings, with one token per element on the XML token framework. Element names are
// matched exactly as written (a prefixed name matches nothing); elements a parent does not list
// are skipped with their subtree. Lives for one read, on the reading thread; the target must
// outlive it.
class RemoteSettingsHandler {
public:
    explicit RemoteSettingsHandler(RemoteSettings::Values& target) : target_(target) {}

    // Throws SettingsException when the document is not well-formed XML, a strict number is not
    // a number, or a comma list has a bad escape. The target may hold part of the document then.
    void Read(const std::string& utf8Document);

private:
    RemoteSettings::Values& target_;
};

}  // namespace mdl
