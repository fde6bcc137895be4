#include "support/kamailiopresenceserver.h"

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "seed.h"
#include "support/freeport.h"
#include "support/kamailiobindings.h"

namespace testsupport {

namespace {

// Debian ships the db_text table templates here (kamailio package).
const std::filesystem::path kTableTemplates = "/usr/share/kamailio/dbtext/kamailio";
// The tables presence, rls and pua use, and "version", which they check.
const char* const kTables[] = {"version", "presentity",     "active_watchers", "watchers",
                               "xcap",    "rls_presentity", "rls_watchers",    "pua"};
// The xcap table's document type of rls-services documents.
constexpr int kRlsServicesDocument = 1 << 3;

// The presence server's part of its script, after the lab scripts' shared head and modules.
// @NAME@ marks are filled in by WriteConfiguration. rls answers a SUBSCRIBE to something that
// is no list with 10, which hands it to the presence server; the rls back-end's own SUBSCRIBEs
// loop through this same server and their NOTIFYs come back to rls_handle_notify.
constexpr const char* kPresenceScript = R"cfg(loadmodule "db_text.so"
loadmodule "presence.so"
loadmodule "presence_xml.so"
loadmodule "presence_dialoginfo.so"
loadmodule "presence_mwi.so"
loadmodule "pua.so"
loadmodule "rls.so"
loadmodule "jsonrpcs.so"
loadmodule "pua_rpc.so"
loadmodule "htable.so"

modparam("presence", "db_url", "text://@DIR@/db")
modparam("presence", "server_address", "sip:127.0.0.1:@TCP_PORT@;transport=tcp")
modparam("presence", "subs_db_mode", 0)
modparam("presence_xml", "db_url", "text://@DIR@/db")
modparam("presence_xml", "force_active", 1)
modparam("presence_xml", "integrated_xcap_server", 1)
modparam("pua", "db_url", "text://@DIR@/db")
modparam("pua", "db_mode", 0)
modparam("rls", "db_url", "text://@DIR@/db")
modparam("rls", "xcap_db_url", "text://@DIR@/db")
modparam("rls", "rlpres_db_url", "text://@DIR@/db")
modparam("rls", "integrated_xcap_server", 1)
modparam("rls", "server_address", "sip:rls@127.0.0.1:@TCP_PORT@;transport=tcp")
modparam("rls", "outbound_proxy", "sip:127.0.0.1:@TCP_PORT@;transport=tcp")
modparam("rls", "to_presence_code", 10)
modparam("rls", "waitn_time", 1)
modparam("htable", "htable", "users=>size=8;")
modparam("jsonrpcs", "transport", 4)
modparam("jsonrpcs", "dgram_socket", "udp:127.0.0.1:@RPC_PORT@")

event_route[htable:mod-init] {
@USERS@}

request_route {
    if (!mf_process_maxfwd_header("10")) { sl_send_reply("483", "Too Many Hops"); exit; }
    if (!sanity_check("17895", "7")) { exit; }
    if (is_method("REGISTER")) {
        if (!save("location")) { sl_reply_error(); }
        exit;
    }
    if (is_method("PUBLISH|SUBSCRIBE")) { route(PRESENCE); exit; }
    if (is_method("NOTIFY") && has_totag() && uri == myself) {
        if (!t_newtran()) { sl_reply_error(); exit; }
        rls_handle_notify();
        t_release();
        exit;
    }
    if (has_totag()) {
        if (loose_route()) { t_relay(); exit; }
        if (is_method("ACK")) { t_check_trans(); exit; }
        sl_send_reply("481", "Call/Transaction Does Not Exist");
        exit;
    }
    if (is_method("MESSAGE|INVITE")) {
        if (is_method("INVITE")) { record_route(); }
        if (!lookup("location")) {
            # A page to a lab user who is signed out: try later; nobody by that name: 404.
            if ($sht(users=>$rU) != $null) { sl_send_reply("480", "Temporarily Unavailable"); exit; }
            sl_send_reply("404", "Not Found");
            exit;
        }
        t_relay();
        exit;
    }
    sl_send_reply("405", "Method Not Allowed");
}

route[PRESENCE] {
    if (!t_newtran()) { sl_reply_error(); exit; }
    if (is_method("PUBLISH")) {
        handle_publish();
    } else {
        # A user's call list is the dialog state published for that user.
        if ($hdr(Event) == "dialog" && $rU == "myCalls") { $rU = $fU; }
        $var(list) = rls_handle_subscribe();
        if ($var(list) == 10) { handle_subscribe(); }
    }
    t_release();
}
)cfg";

// db_text escapes its column separator and line ends inside values.
std::string DbTextValue(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == ':' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out;
}

}  // namespace

KamailioPresenceServer::KamailioPresenceServer() : KamailioPresenceServer(Options{}) {}

KamailioPresenceServer::KamailioPresenceServer(const Options& options) {
    const labserver::Seed seed = labserver::Seed::Load(
        options.seedFile.empty() ? std::filesystem::path(DIALCRAFT_LABSERVER_SEED)
                                 : options.seedFile);
    domain_ = seed.domain;
    kamailio_.RequirePlainName("domain", domain_);
    for (const auto& user : seed.users) {
        kamailio_.RequirePlainName("user id", user.userId);
        users_ += "    $sht(users=>" + user.userId + ") = 1;\n";
    }
    std::filesystem::create_directories(dir_.Path() / "run");
    // The free port is only free until someone else takes it: a clash gets a new one.
    for (int attempt = 1;; ++attempt) {
        WriteDatabase(options);
        WriteConfiguration();
        if (kamailio_.Start({tcpPort_}, options.startTimeout)) return;
        if (attempt == 3) kamailio_.Process().Fail("kamailio (presence) did not start listening");
    }
}

std::string KamailioPresenceServer::Aor(const std::string& userId) const {
    return "sip:" + userId + "@" + domain_;
}

std::string KamailioPresenceServer::Proxy() const {
    return "sip:127.0.0.1:" + std::to_string(tcpPort_) + ";transport=tcp";
}

std::vector<std::string> KamailioPresenceServer::Bindings(const std::string& userId) const {
    kamailio_.RequirePlainName("user id", userId);
    return KamailioBindings(dir_.Path() / "run" / "ctl.sock", userId);
}

std::string KamailioPresenceServer::LabServerSettings() const {
    return "{\"rpcPort\": " + std::to_string(rpcPort_) +
           ", \"proxyPort\": " + std::to_string(tcpPort_) + "}";
}

void KamailioPresenceServer::WriteDatabase(const Options& options) {
    const auto db = dir_.Path() / "db";
    std::filesystem::remove_all(db);
    std::filesystem::create_directories(db);
    for (const char* table : kTables) {
        std::filesystem::copy_file(kTableTemplates / table, db / table);
    }
    std::ofstream xcap(db / "xcap", std::ios::app);
    int id = 1;
    for (const ResourceList& list : options.lists) {
        kamailio_.RequirePlainName("list owner", list.owner);
        kamailio_.RequirePlainName("list name", list.name);
        std::ostringstream doc;
        doc << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
               "<rls-services xmlns=\"urn:ietf:params:xml:ns:rls-services\" "
               "xmlns:rl=\"urn:ietf:params:xml:ns:resource-lists\">"
               "<service uri=\""
            << Aor(list.name) << "\"><list name=\"" << list.name << "\">";
        for (const std::string& member : list.members) {
            kamailio_.RequirePlainName("list member", member);
            doc << "<rl:entry uri=\"" << Aor(member) << "\"/>";
        }
        doc << "</list><packages><package>presence</package></packages></service>"
               "</rls-services>";
        // id:username:domain:doc:doc_type:etag:source:doc_uri:port
        xcap << id << ':' << list.owner << ':' << domain_ << ':' << DbTextValue(doc.str()) << ':'
             << kRlsServicesDocument << ":e" << id << ":1:" << DbTextValue(Aor(list.name))
             << ":0\n";
        ++id;
    }
    if (!xcap) throw std::runtime_error("KamailioPresenceServer: cannot write the xcap table");
}

void KamailioPresenceServer::WriteConfiguration() {
    tcpPort_ = FreeLoopbackPort();
    rpcPort_ = FreeLoopbackPort();
    kamailio_.WriteScript("", kPresenceScript,
                          {{"@DOMAIN@", domain_},
                           {"@TCP_PORT@", std::to_string(tcpPort_)},
                           {"@RPC_PORT@", std::to_string(rpcPort_)},
                           {"@DIR@", dir_.Path().string()},
                           {"@USERS@", users_}});
}

}  // namespace testsupport
