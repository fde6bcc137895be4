// Search as you type over 10,000 contacts: the lab's directory (its list server, reached through
// the lab registrar) and the mail client's folder (the stand-in mail client on a private session
// bus, its add-in answering the program's lookups), with a headless engine signed in to the lab
// and its contact list manager over both. Each round types "a", "an", "ann", "anna" at once, each
// superseding the last, and times from Search("anna") until the manager holds both answers to
// it (median, p95); memory is the heap the held results take after the round. Peers in the same
// run: the bare round trips the search is made of (a SIPp subscriber's re-SUBSCRIBE to its NOTIFY
// with the same filter through the same registrar; the program's own mail-client lookup of "anna"
// alone, in the same rounds) and the mail client's own search of its folder.
#include <glib.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "engine/account/useraccount.h"
#include "engine/contactmanager/contactlistmanager.h"
#include "engine/contacts/locallistcontact.h"
#include "engine/contacts/outlookcontactstore.h"
#include "engine/contacts/outlookfilters.h"
#include "engine/contacts/remotelistcontact.h"
#include "enginebench.h"
#include "headlessphone.h"
#include "mailapplication.h"
#include "mailstore.h"
#include "orliskutils/textconversion.h"
#include "platform/linux/glibeventloop.h"
#include "sip_manager/ua/presentity.h"
#include "support/childprocess.h"
#include "support/dbussession.h"
#include "support/runcommand.h"
#include "support/sippserver.h"
#include "support/tempdir.h"
#include "support/temphome.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr std::size_t kEntries = 10000;
const int kRounds = benchrounds::FullOrQuick(20, 5);
const wchar_t* const kTyped[] = {L"a", L"an", L"ann", L"anna"};

double Milliseconds(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

double Percentile(std::vector<double> values, double p) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5);
    return values[at];
}

std::size_t HeapInUse() { return mallinfo2().uordblks; }

std::size_t Utf8Bytes(const std::wstring& text) { return orlisk::ToNarrowString(text).size(); }

// What the mail client's answer carries of each contact, as UTF-8.
std::size_t AnswerBytes(const std::vector<mdl::store::Contact>& contacts) {
    std::size_t bytes = 0;
    for (const auto& c : contacts) {
        for (const auto* text : {&c.fullName, &c.fileAs, &c.givenName, &c.familyName, &c.id,
                                 &c.company, &c.preferredNumber})
            bytes += Utf8Bytes(*text);
        for (const auto* list : {&c.workNumbers, &c.mobileNumbers, &c.homeNumbers})
            for (const auto& [number, label] : list->Entries())
                bytes += Utf8Bytes(number) + Utf8Bytes(label);
    }
    return bytes;
}

// The SIPp subscriber's round trips from its -trace_msg log: each re-SUBSCRIBE sent to the
// NOTIFY that answers it (the first, initial one left out), and the last NOTIFY's body length.
struct SippFigures {
    std::vector<double> roundTrips;
    std::size_t notifyBody = 0;
};

SippFigures ReadSippTrace(const std::filesystem::path& trace) {
    std::ifstream in(trace);
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::regex block(
        R"(-{10,} \S+\s+(\d\d):(\d\d):(\d\d)\.(\d{6})\S*\s*\n\S+ message (sent|received)[^\n]*\n\n(SUBSCRIBE|NOTIFY) )");
    SippFigures figures;
    double sent = -1;
    int subscribes = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), block);
         it != std::sregex_iterator(); ++it) {
        const auto& m = *it;
        const double ms = ((std::stod(m[1]) * 60 + std::stod(m[2])) * 60 + std::stod(m[3])) * 1e3 +
                          std::stod(m[4]) / 1e3;
        if (m[5] == "sent" && m[6] == "SUBSCRIBE") {
            // The first SUBSCRIBE makes the subscription; the last (Expires 0) ends it.
            const auto expires = text.find("Expires:", m.position(0));
            const bool ending =
                expires != std::string::npos && text.compare(expires, 10, "Expires: 0") == 0;
            sent = ++subscribes > 1 && !ending ? ms : -1;
        } else if (m[5] == "received" && m[6] == "NOTIFY" && sent >= 0) {
            figures.roundTrips.push_back(ms - sent);
            sent = -1;
            const auto length = text.find("Content-Length:", m.position(0));
            if (length != std::string::npos)
                figures.notifyBody = std::max<std::size_t>(
                    figures.notifyBody, std::stoul(text.substr(length + 15, 12)));
        }
    }
    return figures;
}

int Run() {
    testsupport::TempHome home;
    testsupport::DbusSession session;
    testsupport::TempDir work;
    orlisk::GlibEventLoop loop;

    // The mail client's 10,000 contacts and its own search of them.
    const auto folder =
        std::make_shared<const mailhost::MailStore>(mailhost::MailStore::Generated(kEntries));
    const auto fixture = work.Path() / "contacts.json";
    folder->Write(fixture);
    const std::wstring filter = mdl::outlook::BuildNameFilter(L"anna");
    std::vector<double> hostSearch;
    {
        const com::ComPtr<mailhost::MailApplication> application(
            new mailhost::MailApplication(folder));
        const std::wstring scope = L"'" + mailhost::MailStore::ContactsFolderPath() + L"'";
        for (int i = 0; i < kRounds; ++i) {
            com::IOutlookSearch* search = nullptr;
            const auto start = Clock::now();
            if (com::Failed(application->AdvancedSearch(scope.c_str(), filter.c_str(), false,
                                                        L"bench", &search)))
                throw std::runtime_error("the mail client refused the program's filter");
            hostSearch.push_back(Milliseconds(Clock::now() - start));
            application->StopSearch(L"bench");
            search->Release();
        }
    }
    if (!testsupport::RunCommand({MAILHOST_PATH, "--register", LUMBRIX_LIBRARY_PATH}).Succeeded())
        throw std::runtime_error("the add-in did not register");
    testsupport::ChildProcess host(
        testsupport::ChildProcess::Options{.argv = {MAILHOST_PATH, "--contacts", fixture.string()},
                                           .logFile = work.Path() / "mailhost.log"});

    // The lab's directory of 10,000 beside the seed's users, and alice's list at its list server.
    enginebench::Lab lab;
    lab.server.Admin("POST", "/_admin/directory/generate?count=" + std::to_string(kEntries));
    const std::string list =
        "sip:myContacts@127.0.0.1:" + std::to_string(lab.server.SearchListPort()) +
        ";transport=tcp";
    lab.server.Admin("POST", "/_admin/configuration",
                     R"({"userId": "alice", "contactListUri": ")" + list + R"("})");

    // The SIPp subscriber first, so that the engine's rounds are not the ones warming the lab.
    const auto trace = work.Path() / "sipp_messages.log";
    std::vector<std::string> argv = testsupport::SippClientArguments(
        std::filesystem::path(SIPP_SCENARIO_DIR) / "directory_research_uac.xml",
        lab.registrar.TcpPort(), "alice", lab.server.Domain(), 120s);
    argv.insert(argv.end(), {"-key", "list", list, "-key", "query", "anna", "-trace_msg",
                             "-message_file", trace.string()});
    const auto sipp = testsupport::RunCommand(argv);
    if (!sipp.Succeeded())
        throw std::runtime_error("SIPp's subscriber failed: " + sipp.output + sipp.errors);
    const SippFigures sippFigures = ReadSippTrace(trace);

    e2e::HeadlessPhone phone(loop, lab.server, lab.registrar, {});
    std::string why;
    if (!phone.SignIn(why)) throw std::runtime_error("sign-in failed: " + why);
    const auto makeStore = [] {
        return std::make_unique<mdl::OutlookContactStore>(
            mdl::OutlookContactStore::Options{.applicationName = L"Dialcraft",
                                              .registryFile = {},
                                              .lookupTimeLimit = std::chrono::seconds(30)});
    };

    // The program's bare lookup in the mail client, once before the rounds and then once in each
    // round beside the typed search, so that both meet the same load.
    std::vector<double> bareLookup;
    std::size_t mailMatches = 0;
    std::size_t mailBytes = 0;
    const auto bareStore = makeStore();
    if (!phone.Await([&] { return bareStore->IsAvailable(); }, 20s))
        throw std::runtime_error("the mail client's lookup never appeared:\n" + host.LogTail());
    const auto lookUpBare = [&] {
        bool answered = false;
        const auto start = Clock::now();
        boost::signals2::scoped_connection c = bareStore->LookupByName(
            L"anna", [&](const std::vector<mdl::store::Contact>& found, const std::wstring&) {
                mailMatches = found.size();
                mailBytes = AnswerBytes(found);
                answered = true;
            });
        if (!phone.Await([&] { return answered; }, 30s))
            throw std::runtime_error("the mail client never answered:\n" + host.LogTail());
        return Milliseconds(Clock::now() - start);
    };
    lookUpBare();

    mdl::ContactListManager manager(phone.Account(), makeStore);
    manager.Start();
    const auto listHolds = [&](std::size_t count, const std::wstring& prefix) {
        const auto members = manager.GetRemoteContacts();
        return members.size() == count &&
               std::all_of(members.begin(), members.end(), [&](const auto& m) {
                   return m->GetPresentity()->GetName().starts_with(prefix);
               });
    };
    const auto holds = [&](std::size_t remote, const std::wstring& prefix, std::size_t local) {
        return listHolds(remote, prefix) && manager.GetLocalContacts().size() == local;
    };
    if (!phone.Await([&] { return holds(2, L"", 0); }, 20s))
        throw std::runtime_error("alice's list never arrived");

    std::vector<double> typed;
    std::vector<double> listPart;  // Search("anna") until the server's answer is listed
    std::vector<double> mailPart;  // .. until the mail client's answer is listed
    std::vector<double> heldBytes;
    for (int round = 0; round <= kRounds; ++round) {
        const std::size_t before = HeapInUse();
        for (const wchar_t* text : kTyped) {
            if (std::wstring(text) != L"anna") {
                manager.Search(text);
                continue;
            }
            const auto start = Clock::now();
            std::optional<Clock::time_point> listed, mailed;
            manager.Search(text);
            const bool settled = phone.Await(
                [&] {
                    if (!listed && listHolds(100, L"Anna")) listed = Clock::now();
                    if (!mailed && manager.GetLocalContacts().size() == mailMatches)
                        mailed = Clock::now();
                    return listed && mailed;
                },
                60s);
            if (!settled) throw std::runtime_error("the search never settled");
            if (round > 0) {
                typed.push_back(Milliseconds(std::max(*listed, *mailed) - start));
                listPart.push_back(Milliseconds(*listed - start));
                mailPart.push_back(Milliseconds(*mailed - start));
            }
        }
        if (round > 0) heldBytes.push_back(static_cast<double>(HeapInUse()) - before);
        manager.Search(L"");
        if (!phone.Await([&] { return holds(2, L"", 0); }, 60s))
            throw std::runtime_error("the cleared search never brought the list back");
        const double bare = lookUpBare();
        if (round > 0) bareLookup.push_back(bare);
    }
    manager.Stop();

    // The mail client's journal of the searches it ran: every lookup but "anna"'s is a typed text
    // that a newer one superseded and still reached it.
    std::vector<std::string> filters;
    {
        auto bus = sdbus::createSessionBusConnection();
        auto control =
            sdbus::createProxy(*bus, "org.dialcraft.MailHost", "/org/dialcraft/MailHost");
        control->callMethod("SearchFilters")
            .onInterface("org.dialcraft.MailHost")
            .storeResultsTo(filters);
    }
    const std::string annaFilter = orlisk::ToNarrowString(filter);
    const auto superseded = std::count_if(filters.begin(), filters.end(),
                                          [&](const std::string& f) { return f != annaFilter; });

    const double sippMedian = Percentile(sippFigures.roundTrips, 0.5);
    const double lookupMedian = Percentile(bareLookup, 0.5);
    const double slower = std::max(sippMedian, lookupMedian);
    const double typedMedian = Percentile(typed, 0.5);
    const double received = static_cast<double>(sippFigures.notifyBody + mailBytes);
    const double held = Percentile(heldBytes, 0.5);
    std::printf("machine load: %.2f\n", enginebench::LoadAverage());
    std::printf(
        "directory %zu entries, mail folder %zu contacts; \"anna\": 100 listed, %zu in the "
        "mail client\n",
        kEntries, kEntries, mailMatches);
    std::printf(
        "typed \"a\"..\"anna\", Search(\"anna\") to the merged change: median %.2f ms, "
        "p95 %.2f ms (%zu rounds)\n",
        typedMedian, Percentile(typed, 0.95), typed.size());
    std::printf(
        "  of which the server's list: median %.2f ms, p95 %.2f ms; the mail client's answer: "
        "median %.2f ms, p95 %.2f ms\n",
        Percentile(listPart, 0.5), Percentile(listPart, 0.95), Percentile(mailPart, 0.5),
        Percentile(mailPart, 0.95));
    std::printf(
        "SIPp re-SUBSCRIBE to NOTIFY (same filter, same registrar): median %.2f ms, p95 "
        "%.2f ms (%zu)\n",
        sippMedian, Percentile(sippFigures.roundTrips, 0.95), sippFigures.roundTrips.size());
    std::printf("the program's bare mail-client lookup: median %.2f ms, p95 %.2f ms (%zu)\n",
                lookupMedian, Percentile(bareLookup, 0.95), bareLookup.size());
    std::printf("the mail client's own search of its folder: median %.3f ms\n",
                Percentile(hostSearch, 0.5));
    std::printf("superseded texts that reached the mail client: %td of %d typed\n", superseded,
                (kRounds + 1) * 3);
    const double ratio = typedMedian / slower;
    std::printf("search / slower round trip: %.2fx; goal <= 1.25x: %s\n", ratio,
                benchrounds::Verdict(ratio <= 1.25));
    const double memoryRatio = held / received;
    std::printf(
        "heap held after the search: %.0f bytes; results received %.0f bytes (NOTIFY body "
        "%zu, mail answer %zu): %.2fx; goal <= 2x: %s\n",
        held, received, sippFigures.notifyBody, mailBytes, memoryRatio,
        benchrounds::Verdict(memoryRatio <= 2));
    return 0;
}

}  // namespace

int main() {
    try {
        return Run();
    } catch (const std::exception& e) {
        std::printf("contactsearch_bench: %s\n", e.what());
        return 1;
    }
}
