/*
 * Describes the command line as one constant table and derives the usage text from it. The
 * application gets the table through CommandLineOptions, while CommandLineUsage runs a parser of
 * its own over the same table, so the printed help can't drift from what is accepted. Hidden
 * entries are parsed like the others but are left out of the usage text.
 */
#include "app/commandlineoptions.h"

#include <wx/string.h>

#include <string>

namespace {

// A switch carries no value, hence the value type NONE. A null shortName makes an option that has
// only its long form, such as --version.
constexpr wxCmdLineEntryDesc Switch(const char* shortName, const char* longName,
                                    const char* description, int flags = 0) {
    return {wxCMD_LINE_SWITCH, shortName, longName, description, wxCMD_LINE_VAL_NONE, flags};
}
// An option is followed by a value, text unless another type is given. With wxCMD_LINE_VAL_NUMBER
// the parser itself rejects a value that is not a number, as for "rpcport".
constexpr wxCmdLineEntryDesc Option(const char* shortName, const char* longName,
                                    const char* description,
                                    wxCmdLineParamType type = wxCMD_LINE_VAL_STRING,
                                    int flags = 0) {
    return {wxCMD_LINE_OPTION, shortName, longName, description, type, flags};
}

// Accepted for the links and scripts written for other systems, but doing nothing here: the
// usage text leaves them out.
constexpr int kNoEffectHere = wxCMD_LINE_HIDDEN;

// The parser reads entries until it meets wxCMD_LINE_NONE, so that entry has to stay last;
// anything placed after it would be ignored, and without it the parser would run past the array.
const wxCmdLineEntryDesc kOptions[] = {
    Switch(nullptr, "version", "Print the program's version and end"),
    Switch("b", "background", "Start in the background"),
    Switch("d", "dontstart", "Load the EXE, but don't start the application"),
    Switch("cas", "checkautostart", "Does nothing (for backward compatibility)", kNoEffectHere),
    Option("c", "configserver", "Set configuration server URL"),
    Switch("i", "nosingleinstancecheck",
           "Allows starting two instances of the application. Use with care."),
    Option("v", "view", "Get a different view", wxCMD_LINE_VAL_STRING, kNoEffectHere),
    Option("a", "applicationname", "Set the application name, changing the appsettings.dat"),
    Option("f", "forceapplicationname", "Set the application name, ignoring appsettings.dat"),
    Option("n", "vendorname", "Set Vendor name"),
    Option("ah", "activationhost", "Override the activation host"),
    Option("ac", "useactivation", "Enable activation screen on startup"),
    Option("ou", "orliskurl", "handle the value as a orlisk url"),
    Switch("ng", "nogui", "Run without GUI"),
    Switch("ns", "nosplash", "Start withouth showing the splash screen"),
    Option("l", "log", "Folder name to log application messages to"),
    Switch("gd", "gipsdebug", "Enable voice engine debug trace", kNoEffectHere),
    Switch("ri", "resiprocateinfo", "Enable resiprocate info trace", kNoEffectHere),
    Switch("rd", "resiprocatedebug", "Enable resiprocate debug trace", kNoEffectHere),
    Option("rpc", "rpcport",
           "Indicate that the embedded RPC server should listen to a specific TCP port rather than "
           "using shared memory transport.",
           wxCMD_LINE_VAL_NUMBER),
    Switch("dp", "disableplantronics", "Disable built-in Plantronics support"),
    Switch("dj", "disablejabra", "Disable built-in Jabra support"),
    Switch("fca", "forcecoreaudio", "Force voice engine CoreAudio API (EXPERIMENTAL)",
           kNoEffectHere),
    Switch("fcw", "forcewave", "Force voice engine WAVE API (EXPERIMENTAL)", kNoEffectHere),
    Option("ct", "callto", "Start call to specified number"),
    Option("tel", "tel", "Start call to specified number"),
    Option(nullptr, "lab",
           "Sign in to the local lab server whose ready file is given (development)"),
    Option(nullptr, "server", "Sign in to this https server address"),
    Option(nullptr, "paurl", "The address of the premium attendant web page"),
    {wxCMD_LINE_NONE, nullptr, nullptr, nullptr, wxCMD_LINE_VAL_NONE, 0}};

}  // namespace

// The table has static storage, so the pointer stays valid for the whole run and the caller must
// not free it.
const wxCmdLineEntryDesc* CommandLineOptions() { return kOptions; }

std::string CommandLineUsage(const std::string& program) {
    // A copy, because the argument array needs a writable char pointer and program is const. It
    // has to live as long as the parser is being set up from it.
    std::string name = program;
    // Laid out like the arguments of main: the program's name and a closing null. The count of 1
    // passed below leaves no real arguments, and the name is the one shown in the usage line.
    char* arguments[] = {name.data(), nullptr};
    wxCmdLineParser parser(kOptions, 1, arguments);
    // The table has no help entry, so it is added here to make --help appear in its own text.
    // Nothing is parsed; the parser serves only to format the options.
    parser.AddSwitch("h", "help", "Show this help message and end", wxCMD_LINE_OPTION_HELP);
    return parser.GetUsageString().utf8_string();
}
