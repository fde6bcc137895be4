/*
 * Composes a kamailio configuration from two fixed sections and two supplied by the caller, then
 * fills in the @NAME@ marks across the whole text. Values are inserted as they are, without
 * quoting, and a separate check limits names to plain characters.
 */
#include "kamailioscript.h"

#include <regex>
#include <stdexcept>

namespace labserver {

namespace {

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

void RequirePlainKamailioName(const std::string& owner, const std::string& what,
                              const std::string& name) {
    // regex_match has to cover the whole name, so an empty one or "a/b" is refused.
    static const std::regex plain("[A-Za-z0-9._-]+");
    if (!std::regex_match(name, plain))
        throw std::runtime_error(owner + ": unusable " + what + " \"" + name + "\"");
}

std::string ComposeKamailioScript(
    std::string_view globals, std::string_view script,
    std::initializer_list<std::pair<const char*, std::string>> marks) {
    std::string text;
    text.append(kScriptHead).append(globals).append(kScriptModules).append(script);
    // Marks are replaced in list order, so a value may itself contain a mark that comes later in
    // the list. With @DIR@ as "/tmp/lab", "unix:@DIR@/run/ctl.sock" becomes
    // "unix:/tmp/lab/run/ctl.sock".
    for (const auto& [mark, value] : marks) {
        const std::string name = mark;
        // The search goes on behind the inserted value; otherwise a value containing its own mark
        // would be replaced forever.
        for (auto at = text.find(name); at != std::string::npos;
             at = text.find(name, at + value.size())) {
            text.replace(at, name.size(), value);
        }
    }
    return text;
}

}  // namespace labserver
