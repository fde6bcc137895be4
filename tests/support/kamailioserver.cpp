#include "support/kamailioserver.h"

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <stdexcept>

#include "crypto.h"
#include "seed.h"
#include "support/cafolder.h"
#include "support/freeport.h"
#include "support/runcommand.h"
#include "support/waituntil.h"
#include "testca.h"

namespace testsupport {

namespace {

// The registrar's own globals (TLS beside the shared TCP listener) and script, around the lab
// scripts' shared head and modules. @NAME@ marks are filled in by WriteConfiguration. Faults live
// in the htable "lab" so that kamcmd can arm them while kamailio runs; the rtimer route acts on a
// requested flow drop within 100 ms, whatever the client is doing.
constexpr const char* kRegistrarGlobals = R"cfg(alias="127.0.0.1:@TLS_PORT@"
listen=tls:127.0.0.1:@TLS_PORT@
enable_tls=yes
)cfg";
constexpr const char* kRegistrarScript = R"cfg(loadmodule "path.so"
loadmodule "outbound.so"
loadmodule "auth.so"
loadmodule "htable.so"
loadmodule "tcpops.so"
loadmodule "rtimer.so"
loadmodule "tls.so"

modparam("registrar", "gruu_enabled", 1)
modparam("registrar", "outbound_mode", 1)
modparam("tls", "config", "@DIR@/tls.cfg")
modparam("htable", "htable", "ha1=>size=6;")
modparam("htable", "htable", "lab=>size=4;")
modparam("htable", "htable", "flow=>size=6;")
modparam("rtimer", "timer", "name=faults;interval=100u;mode=1;")
modparam("rtimer", "exec", "timer=faults;route=DROP_FLOW")

event_route[htable:mod-init] {
@USERS@}

request_route {
    if (!mf_process_maxfwd_header("10")) { sl_send_reply("483", "Too Many Hops"); exit; }
    if (!sanity_check("17895", "7")) { exit; }
    if (is_method("REGISTER")) { route(REGISTRAR); exit; }
    if (is_method("OPTIONS") && uri == myself && $rU == $null) {
        append_to_reply("Allow: REGISTER, OPTIONS, INVITE, ACK, CANCEL, BYE, MESSAGE, NOTIFY, REFER, INFO\r\n");
        options_reply();
        exit;
    }
    if (is_method("INVITE|MESSAGE|OPTIONS|NOTIFY|REFER") && uri == myself) {
        if (!lookup("location")) { sl_send_reply("404", "Not Found"); exit; }
        record_route();
        t_relay();
        exit;
    }
    if (has_totag()) {
        if (loose_route()) {
            # A GRUU (RFC 5627) as the remote target names the domain: it leads to its flow.
            if (uri == myself && $rU != $null && !lookup("location")) {
                sl_send_reply("404", "Not Found");
                exit;
            }
            t_relay();
            exit;
        }
        if (is_method("ACK")) { t_check_trans(); exit; }
    }
    if (is_method("CANCEL")) { if (t_check_trans()) { t_relay(); } exit; }
    sl_send_reply("403", "Forbidden");
}

# Digest against the stored HA1 (RFC 2617 section 3.2.2.2); unknown users and wrong
# credentials are challenged again.
route[REGISTRAR] {
    if ($sht(lab=>failTimes) > 0) {
        $sht(lab=>failTimes) = $sht(lab=>failTimes) - 1;
        sl_send_reply("$sht(lab=>failStatus)", "$sht(lab=>failReason)");
        exit;
    }
    if ($sht(ha1=>$fU) == $null || !pv_auth_check("@REALM@", "$sht(ha1=>$fU)", "1", "1")) {
        auth_challenge("@REALM@", "0");
        exit;
    }
    consume_credentials();
    if ($sht(lab=>minExpires) > 0) { route(MIN_EXPIRES); }
    if ($sht(lab=>location) != $null) { append_to_reply("X-Orlisk-Location: $sht(lab=>location)\r\n"); }
    if (!save("location")) { sl_reply_error(); exit; }
    $sht(flow=>$fU) = $conid;
    xlog("L_INFO", "lab: REGISTER ok $fU via $pr\n");
}

# RFC 3261 section 10.3 step 7: a binding shorter than the registrar allows gets 423.
route[MIN_EXPIRES] {
    $var(expires) = 3600;
    if (is_present_hf("Expires")) { $var(expires) = $(hdr(Expires){s.int}); }
    if ($(ct{tobody.params}{param.value,expires}) != "") {
        $var(expires) = $(ct{tobody.params}{param.value,expires}{s.int});
    }
    if ($var(expires) > 0 && $var(expires) < $sht(lab=>minExpires)) {
        append_to_reply("Min-Expires: $sht(lab=>minExpires)\r\n");
        sl_send_reply("423", "Interval Too Brief");
        exit;
    }
}

route[DROP_FLOW] {
    if ($sht(lab=>drop) == $null) { return; }
    $var(user) = $sht(lab=>drop);
    $sht(lab=>drop) = $null;
    if ($sht(flow=>$var(user)) == $null) {
        xlog("L_INFO", "lab: no flow of $var(user)\n");
        return;
    }
    tcp_close_connection("$sht(flow=>$var(user))");
    $sht(flow=>$var(user)) = $null;
    xlog("L_INFO", "lab: closing the flow of $var(user)\n");
}
)cfg";

// Text that ends up in a header: no line breaks or other control characters (RFC 3261
// section 25.1).
void RequireHeaderText(const std::string& text) {
    const bool plain =
        std::all_of(text.begin(), text.end(), [](char c) { return c >= 0x20 && c != 0x7f; });
    if (text.empty() || !plain) throw std::invalid_argument("KamailioServer: unusable header text");
}

}  // namespace

KamailioServer::KamailioServer() : KamailioServer(Options{}) {}

KamailioServer::KamailioServer(const Options& options) : realm_(options.realm) {
    std::filesystem::create_directories(dir_.Path() / "run");
    WriteTlsFiles();
    // The free ports are only free until someone else takes them: a clash gets new ports.
    for (int attempt = 1;; ++attempt) {
        WriteConfiguration(options.seedFile.empty()
                               ? std::filesystem::path(DIALCRAFT_LABSERVER_SEED)
                               : options.seedFile);
        if (kamailio_.Start({tcpPort_, tlsPort_}, options.startTimeout, options.sharedMemoryMb))
            return;
        if (attempt == 3) kamailio_.Process().Fail("kamailio did not start listening");
    }
}

void KamailioServer::WriteConfiguration(const std::filesystem::path& seedFile) {
    const labserver::Seed seed = labserver::Seed::Load(seedFile);
    domain_ = seed.domain;
    if (realm_.empty()) realm_ = domain_;
    kamailio_.RequirePlainName("domain", domain_);
    kamailio_.RequirePlainName("realm", realm_);
    std::ostringstream users;
    for (const auto& user : seed.users) {
        kamailio_.RequirePlainName("user id", user.userId);
        users << "    $sht(ha1=>" << user.userId << ") = \""
              << labserver::Md5Hex(user.userId + ":" + realm_ + ":" + user.password) << "\";\n";
    }
    tcpPort_ = FreeLoopbackPort();
    tlsPort_ = FreeLoopbackPort();
    kamailio_.WriteScript(kRegistrarGlobals, kRegistrarScript,
                          {{"@DOMAIN@", domain_},
                           {"@REALM@", realm_},
                           {"@TCP_PORT@", std::to_string(tcpPort_)},
                           {"@TLS_PORT@", std::to_string(tlsPort_)},
                           {"@DIR@", dir_.Path().string()},
                           {"@USERS@", users.str()}});
}

void KamailioServer::WriteTlsFiles() {
    const labserver::TestCa ca;
    const labserver::TestCa::Leaf leaf =
        ca.IssueServerCertificate(labserver::TestCa::LeafOptions{});
    caFile_ = ca.WriteCertificate(dir_.Path());
    caFolder_ = dir_.Path() / "ca";
    WriteHashedCaFolder(caFile_, caFolder_);
    kamailio_.WriteFile(dir_.Path() / "server.pem", leaf.certificatePem);
    kamailio_.WriteFile(dir_.Path() / "server.key", leaf.privateKeyPem);
    const auto dir = dir_.Path().string();
    kamailio_.WriteFile(dir_.Path() / "tls.cfg",
                        "[server:default]\nmethod = TLSv1.2+\nverify_certificate = no\n"
                        "require_certificate = no\nprivate_key = " +
                            dir +
                            "/server.key\n"
                            "certificate = " +
                            dir + "/server.pem\n");
}

CommandResult KamailioServer::Control(const std::vector<std::string>& arguments,
                                      bool mustSucceed) const {
    std::vector<std::string> argv = {"kamcmd", "-s",
                                     "unix:" + (dir_.Path() / "run" / "ctl.sock").string()};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    CommandResult result = RunCommand(argv);
    if (mustSucceed && !result.Succeeded()) {
        throw std::runtime_error("kamcmd " + arguments.front() + " failed: " + result.errors +
                                 result.output);
    }
    return result;
}

std::vector<std::string> KamailioServer::Bindings(const std::string& userId) const {
    kamailio_.RequirePlainName("user id", userId);
    // kamcmd fails with "AOR not found" when there is no binding.
    const CommandResult result = Control({"ul.lookup", "location", userId}, false);
    std::vector<std::string> contacts;
    static const std::regex address(R"(\n\s*Address: (\S+))");
    for (std::sregex_iterator it(result.output.begin(), result.output.end(), address), end;
         it != end; ++it) {
        contacts.push_back((*it)[1].str());
    }
    return contacts;
}

void KamailioServer::ArmIntervalTooBrief(std::chrono::seconds minExpires) const {
    Control({"htable.seti", "lab", "minExpires", std::to_string(minExpires.count())});
}

void KamailioServer::ArmRegisterFailure(int status, const std::string& reason, int times) const {
    if (status < 300 || status > 699)
        throw std::invalid_argument("ArmRegisterFailure: not a failure status");
    RequireHeaderText(reason);
    // kamcmd guesses argument types; "s:" keeps text as text.
    Control({"htable.seti", "lab", "failStatus", std::to_string(status)});
    Control({"htable.sets", "lab", "failReason", "s:" + reason});
    Control({"htable.seti", "lab", "failTimes", std::to_string(times)});
}

void KamailioServer::SetLocation(const std::string& text) const {
    if (text.empty()) {
        Control({"htable.delete", "lab", "location"});
        return;
    }
    RequireHeaderText(text);
    Control({"htable.sets", "lab", "location", "s:" + text});
}

void KamailioServer::DropFlow(const std::string& userId) {
    kamailio_.RequirePlainName("user id", userId);
    const auto done = [&] {
        return CountLogLines("lab: closing the flow of " + userId + "\n") +
               CountLogLines("lab: no flow of " + userId + "\n");
    };
    const int before = done();
    Control({"htable.sets", "lab", "drop", userId});
    if (!WaitUntil([&] { return done() > before; }, std::chrono::seconds(5))) {
        kamailio_.Process().Fail("kamailio did not act on the flow drop for " + userId);
    }
}

int KamailioServer::SuccessfulRegistrations(const std::string& userId,
                                            const std::string& transport) const {
    return CountLogLines("lab: REGISTER ok " + userId + " via " + transport + "\n");
}

int KamailioServer::CountLogLines(const std::string& text) const {
    std::ifstream in(kamailio_.Process().LogFile());
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    int count = 0;
    for (auto at = log.find(text); at != std::string::npos; at = log.find(text, at + text.size()))
        ++count;
    return count;
}

}  // namespace testsupport
