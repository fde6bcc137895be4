#include "gui/desktop/desktopentry.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

namespace gui {

namespace {

constexpr std::string_view kGroup = "[Desktop Entry]";

// The characters that make an Exec argument need quotes in a desktop entry.
constexpr std::string_view kReserved = " \t\n\"'\\><~|&;$*?#()`";

// A plain argument stays bare, which simple launchers that split at blanks (xdg-open outside a
// desktop session) also read; others are quoted. Inside quotes four characters need a
// backslash; "%" is doubled everywhere.
std::string QuoteArgument(const std::string& argument) {
    for (const char c : argument)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
            throw std::invalid_argument("a control character cannot appear in an Exec line");
    if (argument.find_first_of(kReserved) == std::string::npos) {
        std::string bare;
        for (const char c : argument) bare += c == '%' ? std::string("%%") : std::string(1, c);
        return bare;
    }
    std::string quoted = "\"";
    for (const char c : argument) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    return quoted + "\"";
}

// The value of a string key is itself escaped: a backslash is written as two.
std::string EscapeValue(const std::string& value) {
    std::string escaped;
    for (const char c : value) {
        if (c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

std::string UnescapeValue(const std::string& value) {
    std::string plain;
    for (std::size_t i = 0; i < value.size(); ++i) {
        if (value[i] != '\\' || i + 1 == value.size()) {
            plain += value[i];
            continue;
        }
        const char next = value[++i];
        switch (next) {
            case 's': plain += ' '; break;
            case 'n': plain += '\n'; break;
            case 't': plain += '\t'; break;
            case 'r': plain += '\r'; break;
            default: plain += next;
        }
    }
    return plain;
}

std::optional<std::filesystem::path> FindInPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (!path) return std::nullopt;
    std::stringstream folders(path);
    for (std::string folder; std::getline(folders, folder, ':');) {
        if (folder.empty()) continue;
        const std::filesystem::path candidate = std::filesystem::path(folder) / name;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    return std::nullopt;
}

}  // namespace

std::string DesktopEntry::ExecLine(const std::filesystem::path& program,
                                   const std::string& arguments) {
    std::string line = EscapeValue(QuoteArgument(program.string()));
    if (!arguments.empty()) line += " " + arguments;
    return line;
}

std::optional<std::string> DesktopEntry::ExecProgram(const std::string& exec) {
    std::size_t i = 0;
    while (i < exec.size() && exec[i] == ' ') ++i;
    if (i == exec.size()) return std::nullopt;
    std::string program;
    if (exec[i] != '"') {
        const std::size_t end = exec.find(' ', i);
        program = exec.substr(i, end == std::string::npos ? std::string::npos : end - i);
    } else {
        for (++i;; ++i) {
            if (i >= exec.size()) return std::nullopt;  // no closing quote
            if (exec[i] == '"') break;
            if (exec[i] == '\\' && i + 1 < exec.size()) ++i;
            program += exec[i];
        }
    }
    std::string unpercented;
    for (std::size_t k = 0; k < program.size(); ++k) {
        if (program[k] == '%' && k + 1 < program.size() && program[k + 1] == '%') ++k;
        unpercented += program[k];
    }
    return unpercented;
}

std::optional<std::string> DesktopEntry::ReadKey(const std::filesystem::path& file,
                                                 const std::string& key) {
    std::ifstream in(file);
    if (!in) return std::nullopt;
    bool inGroup = false;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with('[')) {
            inGroup = line == kGroup;
            continue;
        }
        if (!inGroup) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) continue;
        std::string name = line.substr(0, equals);
        while (!name.empty() && name.back() == ' ') name.pop_back();
        if (name != key) continue;
        std::size_t start = equals + 1;
        while (start < line.size() && line[start] == ' ') ++start;
        return UnescapeValue(line.substr(start));
    }
    return std::nullopt;
}

bool DesktopEntry::StartsExecutable(const std::filesystem::path& file,
                                    const std::filesystem::path& executable) {
    const std::optional<std::string> exec = ReadKey(file, "Exec");
    if (!exec) return false;
    const std::optional<std::string> program = ExecProgram(*exec);
    if (!program || program->empty()) return false;
    std::filesystem::path started = *program;
    if (!started.is_absolute()) {
        if (started.has_parent_path()) return false;  // relative to nothing we know
        const std::optional<std::filesystem::path> found = FindInPath(*program);
        if (!found) return false;
        started = *found;
    }
    std::error_code error;
    return std::filesystem::equivalent(started, executable, error);
}

std::filesystem::path DesktopEntry::CurrentExecutable() {
    return std::filesystem::read_symlink("/proc/self/exe");
}

}  // namespace gui
