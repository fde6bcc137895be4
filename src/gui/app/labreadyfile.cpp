/*
 * Turns the lab's JSON ready file into a value, checking ownership and mode before parsing
 * anything. The server's port, the CA file and the registrar's port are required, while the demo
 * user is optional. Every check that fails throws through one helper, so a caller never receives a
 * half-filled result.
 */
#include "app/labreadyfile.h"

#include <sys/stat.h>
#include <unistd.h>

#include <stdexcept>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "orliskutils/textconversion.h"

namespace {

[[noreturn]] void Fail(const std::filesystem::path& file, const std::string& what) {
    throw std::runtime_error("lab ready file " + file.string() + ": " + what);
}

// Tests the group and other bits together: 0640 leaves 0040 and is refused, while 0600 and 0400
// pass. Since stat follows symbolic links, the target's owner and mode count.
void RequirePrivate(const std::filesystem::path& file) {
    struct stat status {};
    if (stat(file.c_str(), &status) != 0) Fail(file, "cannot be read");
    if (status.st_uid != getuid() || (status.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        Fail(file, "must belong to this user and be readable by nobody else (0600)");
}

}  // namespace

std::wstring LabReadyFile::RegistrarProxy() const {
    return L"sip:127.0.0.1:" + std::to_wstring(registrarTlsPort) + L";transport=tls";
}

LabReadyFile LabReadyFile::Read(const std::filesystem::path& file) {
    RequirePrivate(file);
    boost::property_tree::ptree tree;
    try {
        boost::property_tree::read_json(file.string(), tree);
    } catch (const boost::property_tree::json_parser_error& e) {
        Fail(file, e.what());
    }
    LabReadyFile lab;
    // An absent key and a value that does not convert, such as 70000, both give an empty optional,
    // so they share one message.
    const auto port = tree.get_optional<std::uint16_t>("httpsPort");
    const auto ca = tree.get_optional<std::string>("caFile");
    if (!port || *port == 0 || !ca) Fail(file, "no httpsPort or caFile");
    lab.serverUrl = L"https://127.0.0.1:" + std::to_wstring(*port);
    lab.caFile = *ca;
    const auto tlsPort = tree.get_optional<std::uint16_t>("registrar.tlsPort");
    if (!tlsPort || *tlsPort == 0) Fail(file, "no registrar (start the lab with --registrar)");
    lab.registrarTlsPort = *tlsPort;
    // Without a demo user the program asks for credentials in its sign-in dialog.
    if (!tree.get_child_optional("demoUser")) return lab;
    // Once a demoUser node exists, both keys must be present; an empty password is accepted, an
    // empty user id is not.
    const auto user = tree.get_optional<std::string>("demoUser.userId");
    const auto password = tree.get_optional<std::string>("demoUser.password");
    if (!user || !password || user->empty()) Fail(file, "a demo user without user id or password");
    lab.userName = orlisk::Utf8ToWideString(*user);
    lab.password = orlisk::Utf8ToWideString(*password);
    return lab;
}
