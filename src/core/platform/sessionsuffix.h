#pragma once

#include <string>

// What the names of per-user shared objects (RPC registry, shared-memory channels) end with:
// "_" and the effective user id in decimal, so processes of one user meet and those of other
// users never share an object.
std::string getSessionSuffix();
