/*
 * Turns a seed and a set of options into the folder that kamailio runs from as the lab's
 * registrar. The behaviour lives in two raw strings of kamailio script, and RegistrarConfig::Write
 * fills their @NAME@ placeholders with ports, paths, the realm and one block of per-user
 * assignments. That block loads the tables ha1, refusal and ext when kamailio starts, and the
 * routes read them as requests come in. With presence, the database has to be written before the
 * script, because its longest row sets a buffer size there. Names from the seed are checked before
 * they enter the script unescaped.
 */
#include "registrarconfig.h"

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "crypto.h"
#include "kamailioscript.h"
#include "presencedatabase.h"

namespace labserver {

namespace {

// db_text's own read buffer [bytes], enough for every table but the lists' documents.
constexpr std::size_t kDbTextReadBuffer = 16384;

// The registrar's own globals (TLS beside the shared TCP listener) and script, around the lab
// scripts' shared head and modules. Faults live in the htable "lab" so that kamcmd can arm them
// while kamailio runs; the rtimer route acts on a requested flow drop within 100 ms, whatever
// the client is doing. With WITH_PRESENCE the same kamailio is the presence server (PUBLISH and
// SUBSCRIBE, RFC 3856/3903, with the pidf, dialog-info and message-summary packages) and the
// resource list server (RFC 4662) of the members' presence and calls: rls answers a SUBSCRIBE to
// something that is no list with 10, which hands it to the presence server; the rls back-end's
// own SUBSCRIBEs loop through this same server and their NOTIFYs come back to rls_handle_notify.
// Watchers are authorised at once (no presence rules). The lab publishes users' presence through
// the RPC "pua.publish" over HTTP on the TCP listener, which answers once the PUBLISH is answered.
constexpr const char* kRegistrarGlobals = R"cfg(alias="127.0.0.1:@TLS_PORT@"
listen=tls:127.0.0.1:@TLS_PORT@
enable_tls=yes
# A list server's NOTIFY carries a whole list (a search's hundred members are some 45 kB): with
# the default 4 kB read buffer kamailio drops the connection it comes on.
tcp_rd_buf_size=131072
#!ifdef WITH_PRESENCE
# The presence server answers the list server's subscriptions to a long list's members all at
# once, over the one connection to itself: its write queue holds them (the default, 32 kB,
# drops the connection and every member's state with it).
tcp_conn_wq_max=16777216
tcp_wq_max=134217728
# A long list's members' NOTIFYs wait in that queue while the readers parse the list server's
# SUBSCRIBEs: past the default 10 s of waiting kamailio drops the connection and the list.
tcp_send_timeout=120
# Readers enough that both ends of that connection are read while the list server answers.
tcp_children=8
# The list server takes in each run all its members' NOTIFYs that came since the last (a long
# list's thousands at once): past the default 100 a while loop stops after its condition took one
# more from the queue, which then waited for an answer that never came.
max_while_loops=1000000
#!endif
)cfg";
// A raw string, so escapes such as \r\n reach kamailio as written. REGISTRAR's order matters: an
// armed failure comes first and counts failTimes down (2 refuses two REGISTERs, credentials or
// not), then the digest, the minimum expiry and save, after which flow holds the connection id
// that DROP_FLOW closes. MIN_EXPIRES takes the Contact's expires over the Expires header, and 3600
// without either; with a minimum of 120, 60 gets 423 while 0, a sign-out, passes. A member's
// NOTIFY is suspended with its transaction's index and label queued; RLS_NOTIFIES resumes it in
// RLS_NOTIFY, under the lock that also guards rls_handle_subscribe.
constexpr const char* kRegistrarScript = R"cfg(loadmodule "path.so"
loadmodule "outbound.so"
loadmodule "auth.so"
loadmodule "htable.so"
loadmodule "tcpops.so"
loadmodule "rtimer.so"
loadmodule "tls.so"
#!ifdef WITH_PRESENCE
loadmodule "db_text.so"
loadmodule "presence.so"
loadmodule "presence_xml.so"
loadmodule "presence_dialoginfo.so"
loadmodule "presence_mwi.so"
loadmodule "pua.so"
loadmodule "rls.so"
loadmodule "xhttp.so"
loadmodule "jsonrpcs.so"
loadmodule "pua_rpc.so"
loadmodule "textopsx.so"
loadmodule "cfgutils.so"
loadmodule "mqueue.so"
#!endif
# $T_reply_code, which the record of a call's failure names.
loadmodule "tmx.so"

modparam("registrar", "gruu_enabled", 1)
modparam("registrar", "outbound_mode", 1)
modparam("tls", "config", "@DIR@/tls.cfg")
modparam("htable", "htable", "ha1=>size=6;")
modparam("htable", "htable", "lab=>size=4;")
modparam("htable", "htable", "flow=>size=6;")
modparam("htable", "htable", "ext=>size=6;")
modparam("htable", "htable", "refusal=>size=4;")
modparam("rtimer", "timer", "name=faults;interval=100000u;mode=1;")
modparam("rtimer", "exec", "timer=faults;route=DROP_FLOW")
#!ifdef WITH_PRESENCE
modparam("db_text", "file_buffer_size", @DB_BUFFER@)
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
# Lists of members' calls beside lists of their presence.
modparam("rls", "rls_event", "dialog")
modparam("rls", "waitn_time", 1)
# A long list's full state comes in several NOTIFYs: clients bound a message's body (1 MB).
modparam("rls", "max_notify_body_length", 262144)
# rls's notifier (on the core timer) reads the members' states that changed, then marks them
# sent: a member's NOTIFY that rls took in between was marked and never sent, and the list's
# watchers kept that member's old state until its next change. The members' NOTIFYs are taken
# in on that same timer, one after the other with the notifier, in the order they came.
modparam("mqueue", "mqueue", "name=rlsnotify")
modparam("rtimer", "timer", "name=rlsnotify;interval=1;mode=0;")
modparam("rtimer", "exec", "timer=rlsnotify;route=RLS_NOTIFIES")
# rls subscribes to every member of a long list at once, over its one connection to this server,
# whose reader answers them one after another (thousands take longer than half a minute). Past
# tm's default 30 s answer timer and 32 s non-INVITE lifetime, pua takes a late member as failed
# and forgets its dialog, so that member's NOTIFY gets 481 and presence deletes the subscription;
# a NOTIFY answered that late ends the same way on presence's side (408). pua itself keeps a
# member with no answer yet for about a minute, whatever tm's timers: that bounds a list's length.
modparam("tm", "fr_timer", 120000)
modparam("tm", "max_noninv_lifetime", 120000)
# HTTP (through xhttp), whose replies may wait for a transaction's answer, and the datagram socket.
modparam("jsonrpcs", "transport", 5)
modparam("jsonrpcs", "dgram_socket", "udp:127.0.0.1:@RPC_PORT@")
#!endif

event_route[htable:mod-init] {
@USERS@}

#!ifdef WITH_PRESENCE
# The lab's RPCs over HTTP on the TCP listener.
event_route[xhttp:request] {
    if ($hu =~ "^/RPC") { jsonrpc_dispatch(); exit; }
    xhttp_reply("404", "Not Found", "text/plain", "");
}
#!endif

request_route {
    if (!mf_process_maxfwd_header("10")) { sl_send_reply("483", "Too Many Hops"); exit; }
    if (!sanity_check("17895", "7")) { exit; }
    if (is_method("REGISTER")) { route(REGISTRAR); exit; }
    # A user's subscription to the statistics of their ACD queues is the call-centre server's,
    # which a test plays on this machine; without one it is refused as before.
    if (is_method("SUBSCRIBE") && !has_totag() && uri == myself && $hdr(Event) == "orlisk-queue-statistics" && $sht(lab=>queueServer) != $null) {
        $du = $sht(lab=>queueServer);
        record_route();
        t_relay();
        exit;
    }
#!ifdef WITH_PRESENCE
    if (is_method("PUBLISH|SUBSCRIBE") && uri == myself) { route(PRESENCE); exit; }
    if (is_method("NOTIFY") && has_totag() && uri == myself && $rU == "rls") {
        if (!t_newtran()) { sl_reply_error(); exit; }
        if (!t_suspend()) {
            t_reply("500", "Server Internal Error");
            t_release();
            exit;
        }
        mq_add("rlsnotify", "$T(id_index)", "$T(id_label)");
        exit;
    }
#!endif
    if (is_method("OPTIONS") && uri == myself && $rU == $null) {
        append_to_reply("Allow: REGISTER, OPTIONS, INVITE, ACK, CANCEL, BYE, MESSAGE, NOTIFY, REFER, INFO\r\n");
        options_reply();
        exit;
    }
    if (is_method("INVITE|MESSAGE|OPTIONS|NOTIFY|REFER") && uri == myself) {
        # A user's extension reaches the user, as the communication server routes it.
        if ($rU != $null && $sht(ext=>$rU) != $null) { $rU = $sht(ext=>$rU); }
        # A call transferred to a user's voicemail reaches the user's mailbox, which answers as
        # "<user>-voicemail".
        if (is_method("INVITE") && $rU != $null && $(ru{uri.param,transfer-to-voicemail}) == "true") { $rU = $rU + "-voicemail"; }
        $var(callee) = $rU;
        if (!lookup("location")) {
            # A page to a known user who is signed out: try later; nobody by that name: 404.
            if (is_method("MESSAGE") && $sht(ha1=>$rU) != $null) {
                sl_send_reply("480", "Temporarily Unavailable");
                exit;
            }
            sl_send_reply("404", "Not Found");
            exit;
        }
        if (is_method("INVITE") && !has_totag()) { route(CALL_ROUTED); }
        record_route();
        t_relay();
        exit;
    }
    # The services the lab provisions at a test's own SIP peers on this machine (a conference
    # focus, a recording server) are reached through the registrar, as the server routes them;
    # no other address is relayed. Those peers listen on TCP, whatever the request URI says.
    if (!has_totag() && uri != myself && $rd == "127.0.0.1" && is_method("INVITE|SUBSCRIBE|REFER|OPTIONS")) {
        $du = "sip:" + $rd + ":" + $rp + ";transport=tcp";
        record_route();
        t_relay();
        exit;
    }
    if (has_totag()) {
        if (loose_route()) {
            if (is_method("BYE")) { xlog("L_INFO", "lab-call: bye $TV(Sn) $ci\n"); }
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

# The calls the registrar routes, as the lab records them (CallRecorder reads these lines): the
# INVITE with its parties, its answer and its failure; the BYE above.
route[CALL_ROUTED] {
    xlog("L_INFO", "lab-call: invite $TV(Sn) $ci $fU $var(callee)\n");
    t_on_reply("CALL_ANSWERED");
    t_on_failure("CALL_UNANSWERED");
}

onreply_route[CALL_ANSWERED] {
    if (status =~ "^2[0-9][0-9]$") { xlog("L_INFO", "lab-call: answered $TV(Sn) $ci\n"); }
}

failure_route[CALL_UNANSWERED] {
    xlog("L_INFO", "lab-call: unanswered $TV(Sn) $ci $T_reply_code\n");
}

route[REGISTRAR] {
    if ($sht(lab=>failTimes) > 0) {
        $sht(lab=>failTimes) = $sht(lab=>failTimes) - 1;
        if ($sht(lab=>failWarning) != $null) { append_to_reply("Warning: $sht(lab=>failWarning)\r\n"); }
        sl_send_reply("$sht(lab=>failStatus)", "$sht(lab=>failReason)");
        exit;
    }
    if ($sht(lab=>openRegistration) != 1) { route(AUTHENTICATE); }
    if ($sht(lab=>minExpires) > 0) { route(MIN_EXPIRES); }
    if ($sht(lab=>location) != $null) { append_to_reply("X-Orlisk-Location: $sht(lab=>location)\r\n"); }
    if (!save("location")) { sl_reply_error(); exit; }
    $sht(flow=>$fU) = $conid;
    xlog("L_INFO", "lab: REGISTER ok $fU via $pr\n");
}

# Digest against the stored HA1 (RFC 2617 section 3.2.2.2); unknown users and wrong
# credentials are challenged again.
route[AUTHENTICATE] {
    if ($sht(ha1=>$fU) == $null || !pv_auth_check("@REALM@", "$sht(ha1=>$fU)", "1", "1")) {
        auth_challenge("@REALM@", "0");
        exit;
    }
    # The server refuses a disabled user or an expired password with its reason code.
    if ($sht(refusal=>$fU) != $null) {
        append_to_reply("Warning: $sht(refusal=>$fU)\r\n");
        sl_send_reply("403", "Forbidden");
        exit;
    }
    consume_credentials();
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

#!ifdef WITH_PRESENCE
route[PRESENCE] {
    # Before the transaction, which keeps the request as it stands then.
    if (is_method("SUBSCRIBE")) {
        route(DIALOG_EXPIRES);
        route(WATCHER_CONTACT);
    }
    # A test slows the answers to the list server's own subscriptions to its members [us], as
    # a busy server answers them.
    if (is_method("SUBSCRIBE") && !has_totag() && $(ct{tobody.user}) == "rls" && $sht(lab=>memberAnswerDelay) > 0) {
        usleep("$sht(lab=>memberAnswerDelay)");
    }
    if (!t_newtran()) { sl_reply_error(); exit; }
    if (is_method("PUBLISH")) {
        handle_publish();
        # Tests follow what became of each PUBLISH of a user's state.
        xlog("L_INFO", "lab: $hdr(Event) PUBLISH from $fU to $rU (If-Match $hdr(SIP-If-Match)) answered $T_reply_code\n");
    } else {
        # rls ends a list subscription that its watcher ends without the final NOTIFY (RFC 6665
        # section 4.2.1.4), and the watcher would wait for it in vain: the subscription is
        # answered as gone instead. rls lets its own state go on the watcher's 481 to its next
        # NOTIFY, or when it expires.
        if (has_totag() && $rU == "rls" && $hdr(Expires) == "0") {
            t_reply("481", "Subscription Does Not Exist");
            t_release();
            exit;
        }
        # A user's call list is the dialog state published for that user.
        if ($hdr(Event) == "dialog" && $rU == "myCalls") { $rU = $fU; }
        # The list server's own subscriptions to a list's members go straight to the presence
        # server. They support event lists, so rls_handle_subscribe would look each one up in its
        # subscriber's list document, read whole for every member: a list of thousands took
        # minutes to answer, one member after another, and the list server dropped the members
        # still unanswered after a minute.
        if ($(ct{tobody.user}) == "rls") {
            handle_subscribe();
        } else {
            # rls reads a list's full state and marks it sent in two steps too: no member's
            # NOTIFY is taken in between.
            lock("rls");
            $var(list) = rls_handle_subscribe();
            unlock("rls");
            if ($var(list) == 10) { handle_subscribe(); }
        }
        # Tests follow a user's call-list subscription (where it goes, what the server answers).
        if ($hdr(Event) == "dialog") {
            xlog("L_INFO", "lab: dialog SUBSCRIBE from $fU to $ou answered $T_reply_code\n");
        }
    }
    t_release();
}

# The members' NOTIFYs to the list server that came since the last run (on the core timer).
route[RLS_NOTIFIES] {
    while (mq_fetch("rlsnotify")) {
        $var(index) = $(mqk(rlsnotify){s.int});
        $var(label) = $(mqv(rlsnotify){s.int});
        t_continue("$var(index)", "$var(label)", "RLS_NOTIFY");
    }
}

route[RLS_NOTIFY] {
    lock("rls");
    rls_handle_notify();
    unlock("rls");
}

# A test may shorten the dialog subscriptions (the users' call lists) alone, so that their
# refreshes come soon while the other subscriptions run on as before.
route[DIALOG_EXPIRES] {
    if (@DIALOG_MAX_EXPIRES@ == 0 || $hdr(Event) != "dialog") { return; }
    if (is_present_hf("Expires") && $(hdr(Expires){s.int}) <= @DIALOG_MAX_EXPIRES@) { return; }
    remove_hf("Expires");
    append_hf("Expires: @DIALOG_MAX_EXPIRES@\r\n");
    msg_apply_changes();
}

# A watcher's GRUU (RFC 5627) as its Contact names the domain, which has no address the server
# could send the NOTIFYs to: they go back over the connection the watcher subscribed on instead.
route[WATCHER_CONTACT] {
    if ($(ct{tobody.host}) != "@DOMAIN@") { return; }
    $var(user) = $(ct{tobody.user});
    remove_hf("Contact");
    append_hf("Contact: <sip:$var(user)@$si:$sp;transport=$pr>\r\n");
    msg_apply_changes();
}
#!endif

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

// Opens WriteFile's error message and is handed to RequirePlainKamailioName with each name, so
// that a failure can be traced to the registrar's configuration.
constexpr const char* kOwner = "registrar";

// The text inside a quoted string of kamailio's script.
std::string EscapeQuotes(const std::string& text) {
    // Works in one pass over the input, so a backslash added here is not escaped again. The text
    // 399 lab "gone" becomes 399 lab \"gone\", and an empty text stays empty. Without this the
    // first inner quote would end the script's string early. Line breaks are copied as they are.
    std::string escaped;
    for (const char c : text) {
        if (c == '"' || c == '\\') escaped += '\\';
        escaped += c;
    }
    return escaped;
}

// Replaces the whole file, so a folder used for an earlier attempt keeps nothing of the old
// content. It creates no directory: the parent folder has to exist already.
void WriteFile(const std::filesystem::path& file, const std::string& content) {
    std::ofstream out(file, std::ios::trunc);
    out << content;
    // A failed open shows up here too: the stream stays in its failed state and the output above
    // does nothing, so one test covers both cases.
    if (!out) throw std::runtime_error(std::string(kOwner) + ": cannot write " + file.string());
}

}  // namespace

// Works in two stages. First the realm, the domain, the user ids and the extensions are checked
// while the users' block is built in memory; a name rejected there leaves the folder untouched.
// Then the files are written one by one, so an exception from a later write leaves the earlier
// files behind. Ports are taken as given, and whether they are free is the caller's concern.
std::string RegistrarConfig::Write(const Seed& seed, const Options& options) {
    // The realm is part of every HA1 below and also of the challenge in the script's AUTHENTICATE
    // route. Both must use this one value: with different realms the client's digest would not
    // match the stored hash, and each REGISTER would be challenged again.
    const std::string realm = options.realm.empty() ? seed.domain : options.realm;
    // Domain and realm are pasted inside quoted strings of the script without escaping, so a quote
    // in one of them would change the script itself.
    RequirePlainKamailioName(kOwner, "domain", seed.domain);
    RequirePlainKamailioName(kOwner, "realm", realm);
    // Collects the body of the script's event_route[htable:mod-init], which runs once as the
    // htable module starts. Each statement ends with a line break, since the closing brace follows
    // the placeholder directly. A restart of kamailio therefore brings back exactly these entries
    // and drops what kamcmd changed at run time.
    std::ostringstream users;
    for (const auto& user : seed.users) {
        // The id becomes a bare htable key and, for users with an extension, also a quoted value,
        // and neither place is escaped.
        RequirePlainKamailioName(kOwner, "user id", user.userId);
        // AUTHENTICATE looks this entry up by the From user and passes it to pv_auth_check as a
        // ready-made hash, so the password itself does not enter the script. The order user,
        // realm, password with colons between is fixed by the digest scheme. The same table tells
        // a known user from an unknown one: a MESSAGE to someone signed out gets 480 if an entry
        // exists here, otherwise 404.
        users << "    $sht(ha1=>" << user.userId << ") = \""
              << Md5Hex(user.userId + ":" + realm + ":" + user.password) << "\";\n";
        // A code of 0 means the user is not refused and gets no entry; the script tests only
        // whether one exists. AUTHENTICATE looks at it after the digest has matched, so a refused
        // user with a wrong password is challenged again and sees the 403 with this warning only
        // once the password is right.
        if (const int code = user.RefusalCode())
            users << "    $sht(refusal=>" << user.userId << ") = \""
                  << EscapeQuotes(RefusalWarning(code)) << "\";\n";
        // A user without an extension gets no entry, as the key would be empty. The script swaps
        // the extension for the user id before it looks up the location, and adds the voicemail
        // suffix after that: with 4711 belonging to alice, a call to 4711 marked for voicemail
        // goes to alice-voicemail. If two users share an extension, the later one in the seed
        // wins, because its assignment runs last.
        if (!user.extension.empty()) {
            RequirePlainKamailioName(kOwner, "extension", user.extension);
            users << "    $sht(ext=>" << user.extension << ") = \"" << user.userId << "\";\n";
        }
    }
    // Left out when challenges are on: a missing entry reads as $null, which differs from 1, so
    // the script authenticates by default. With the entry set, AUTHENTICATE is skipped as a whole,
    // and with it the check of the refusal table.
    if (!options.challenge) users << "    $sht(lab=>openRegistration) = 1;\n";
    // A copy, because the presence branch below puts a line in front of the constant text.
    std::string globals = kRegistrarGlobals;
    // db_text refuses a table whose value outgrows its read buffer: a long list's document.
    std::size_t dbBuffer = kDbTextReadBuffer;
    if (options.presence) {
        const std::size_t longestRow =
            PresenceDatabase::Write(options.folder / "db", seed.domain, options.lists);
        // The buffer only ever grows from the default: a longest row of 900 keeps 16384, one of
        // 40000 gives 40001. The extra one keeps the buffer larger than the row itself.
        dbBuffer = std::max(dbBuffer, longestRow + 1);
        // The define has to stand before the first #!ifdef WITH_PRESENCE, and the globals already
        // contain one, so it goes to their very start. Without it kamailio skips the presence
        // modules, their parameters and routes, and the JSON-RPC socket, which is why rpcPort may
        // stay 0 when presence is off.
        globals.insert(0, "#!define WITH_PRESENCE\n");
    }
    // Used for the paths in both kamailio.cfg and tls.cfg. A relative folder is resolved against
    // kamailio's own working directory, not the caller's, so an absolute path is what works
    // wherever kamailio is started.
    const std::string dir = options.folder.string();
    // A new placeholder in either text needs its entry in this list. A negative dialogMaxExpires
    // becomes 0, which DIALOG_EXPIRES takes as no limit. With 30, a dialog SUBSCRIBE asking for
    // 600 or naming no expiry is rewritten to 30, while 20 stays as it is, and so does 0, which
    // ends the subscription.
    WriteFile(options.folder / "kamailio.cfg",
              ComposeKamailioScript(
                  globals, kRegistrarScript,
                  {{"@DOMAIN@", seed.domain},
                   {"@REALM@", realm},
                   {"@TCP_PORT@", std::to_string(options.tcpPort)},
                   {"@TLS_PORT@", std::to_string(options.tlsPort)},
                   {"@RPC_PORT@", std::to_string(options.rpcPort)},
                   {"@DIR@", dir},
                   {"@DB_BUFFER@", std::to_string(dbBuffer)},
                   {"@DIALOG_MAX_EXPIRES@", std::to_string(std::max(0, options.dialogMaxExpires))},
                   {"@USERS@", users.str()}}));
    // The names server.pem and server.key are repeated in tls.cfg below and have to change
    // together.
    WriteFile(options.folder / "server.pem", options.tls.certificatePem);
    // The key and the HA1 table are the registrar's secrets.
    WriteFile(options.folder / "server.key", options.tls.privateKeyPem);
    chmod((options.folder / "server.key").c_str(), 0600);
    // An HA1 answers a digest challenge in this realm just as the password would, so the script
    // gets the same owner-only mode as the key.
    chmod((options.folder / "kamailio.cfg").c_str(), 0600);
    // The script's tls module reads this file by its path under @DIR@. The default server profile
    // covers the TLS listener: TLS 1.2 or newer, and no certificate asked of the client, since
    // users prove themselves by digest instead.
    WriteFile(options.folder / "tls.cfg",
              "[server:default]\nmethod = TLSv1.2+\nverify_certificate = no\n"
              "require_certificate = no\nprivate_key = " +
                  dir + "/server.key\ncertificate = " + dir + "/server.pem\n");
    // The caller cannot assume its own option here: with an empty one this is the seed's domain,
    // and clients need the value actually used for their credentials.
    return realm;
}

}  // namespace labserver
