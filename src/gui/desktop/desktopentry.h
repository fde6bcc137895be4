#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace gui {

// Reading and writing the few parts of freedesktop.org desktop entries that the start-at-log-in
// file and the link handler need. Stateless; any thread.
class DesktopEntry {
public:
    // The "Exec" text that starts `program` followed by `arguments` (already in Exec form, such
    // as "--background" or "%u"): the path quoted and escaped where freedesktop.org's desktop
    // entry format asks for it, so blanks, quotes, "$" or "%" in a folder name survive. Throws
    // std::invalid_argument for a path with control characters, which no Exec line can carry.
    static std::string ExecLine(const std::filesystem::path& program, const std::string& arguments);

    // The program an Exec text starts (its first argument, unquoted); nothing when the text is
    // malformed.
    static std::optional<std::string> ExecProgram(const std::string& exec);

    // The value of `key` in the "[Desktop Entry]" group of the file, with the string escapes
    // undone; nothing when the file, the group or the key is missing.
    static std::optional<std::string> ReadKey(const std::filesystem::path& file,
                                              const std::string& key);

    // Whether the entry's Exec starts exactly this executable: an absolute program is compared
    // as a file, a bare name is looked up in PATH first.
    static bool StartsExecutable(const std::filesystem::path& file,
                                 const std::filesystem::path& executable);

    // The running program's own file.
    static std::filesystem::path CurrentExecutable();
};

}  // namespace gui
