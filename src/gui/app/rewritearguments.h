#pragma once

#include <string>
#include <vector>

// The start arguments as the command-line parser should see them. The desktop starts the program
// with a bare address ("dialcraft callto:123"), which becomes the option "--callto=callto:123"
// (or "--tel=tel:..."). A callto or tel address may arrive split at blanks; the fragments after
// "--callto"/"--tel" (or their one-dash forms) are glued back onto it until the next argument
// that starts with "-", which ends the address and passes unchanged (even another "--tel"). The
// first argument (the program) goes through the same rule.
std::vector<std::wstring> RewriteArguments(const std::vector<std::wstring>& arguments);
