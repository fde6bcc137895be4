#include "support/kamailioprocess.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <stdexcept>
#include <string_view>

#include "support/loopbackaddress.h"
#include "support/waituntil.h"

namespace testsupport {

namespace {

bool Accepts(std::uint16_t port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return false;
    sockaddr_in addr = LoopbackAddress(port);
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
    close(fd);
    return ok;
}

// The lab scripts' shared parts, around the globals of each.
constexpr std::string_view kScriptHead = R"cfg(#!KAMAILIO
debug=2
log_stderror=yes
children=2
tcp_children=2
disable_sctp=yes
auto_aliases=no
alias="@DOMAIN@"
alias="127.0.0.1:@TCP_PORT@"
listen=tcp:127.0.0.1:@TCP_PORT@
)cfg";
constexpr std::string_view kScriptModules =
    R"cfg(mpath="/usr/lib/x86_64-linux-gnu/kamailio/modules/"

loadmodule "kex.so"
loadmodule "corex.so"
loadmodule "tm.so"
loadmodule "sl.so"
loadmodule "rr.so"
loadmodule "pv.so"
loadmodule "maxfwd.so"
loadmodule "textops.so"
loadmodule "siputils.so"
loadmodule "xlog.so"
loadmodule "sanity.so"
loadmodule "usrloc.so"
loadmodule "registrar.so"
loadmodule "ctl.so"

modparam("usrloc", "db_mode", 0)
modparam("ctl", "binrpc", "unix:@DIR@/run/ctl.sock")
)cfg";

}  // namespace

KamailioProcess::KamailioProcess(std::string owner, std::filesystem::path dir)
    : owner_(std::move(owner)), dir_(std::move(dir)) {}

void KamailioProcess::RequirePlainName(const std::string& what, const std::string& name) const {
    static const std::regex plain("[A-Za-z0-9._-]+");
    if (!std::regex_match(name, plain))
        throw std::runtime_error(owner_ + ": unusable " + what + " \"" + name + "\"");
}

void KamailioProcess::WriteFile(const std::filesystem::path& file,
                                const std::string& content) const {
    std::ofstream out(file, std::ios::trunc);
    out << content;
    if (!out) throw std::runtime_error(owner_ + ": cannot write " + file.string());
}

void KamailioProcess::WriteScript(
    std::string_view globals, std::string_view script,
    std::initializer_list<std::pair<const char*, std::string>> marks) const {
    std::string text;
    text.append(kScriptHead).append(globals).append(kScriptModules).append(script);
    for (const auto& [mark, value] : marks) {
        const std::string name = mark;
        for (auto at = text.find(name); at != std::string::npos;
             at = text.find(name, at + value.size())) {
            text.replace(at, name.size(), value);
        }
    }
    WriteFile(dir_ / "kamailio.cfg", text);
}

bool KamailioProcess::Start(std::initializer_list<std::uint16_t> ports,
                            std::chrono::milliseconds timeout, int sharedMemoryMb) {
    const auto config = (dir_ / "kamailio.cfg").string();
    std::filesystem::remove(dir_ / "run" / "ctl.sock");
    // -DD -E: stay in the foreground and log to stderr; -Y: a private runtime folder.
    process_ = std::make_unique<ChildProcess>(ChildProcess::Options{
        .argv = {"kamailio", "-f", config, "-DD", "-E", "-Y", (dir_ / "run").string(), "-m",
                 std::to_string(sharedMemoryMb), "-M", "8"},
        .workingDirectory = dir_,
        .logFile = dir_ / "kamailio.log"});
    const bool ready = WaitUntil(
        [&] {
            return !process_->IsRunning() || (std::filesystem::exists(dir_ / "run" / "ctl.sock") &&
                                              std::all_of(ports.begin(), ports.end(), Accepts));
        },
        timeout);
    if (ready && process_->IsRunning()) return true;
    process_->Terminate();
    return false;
}

}  // namespace testsupport
