#pragma once

#include <string>

#include <wx/cmdline.h>

// The program's command-line interface: the option table the application parses (ended by a
// wxCMD_LINE_NONE entry), and the usage text of the options it has on this system, which the
// program prints for --help before it opens a display.
const wxCmdLineEntryDesc* CommandLineOptions();
std::string CommandLineUsage(const std::string& program);
