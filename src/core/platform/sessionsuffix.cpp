#include "platform/sessionsuffix.h"

#include <unistd.h>

std::string getSessionSuffix() { return "_" + std::to_string(geteuid()); }
