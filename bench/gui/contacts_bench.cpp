// The contacts list under a stream of presence changes: alice's list of 2,000 colleagues and
// bob's of 40 on the lab's presence and list server (kamailio), both signed in on one private X
// display, the members' presence published at 50 changes a second. Three phases, interleaved
// over the rounds, each as long as the others:
// - shown: alice's 2,000-member list in view (no favourites cap);
// - hidden: the same list hidden, as a tab not selected: what is left on the GUI thread is the
//   engine's share;
// - small: bob's 40-member list in view, its members changing at the same rate.
// Figures: the GUI thread's CPU per second, rows repainted per presence change and the time of
// a row's paint, NOTIFY-to-paint latency (from the dispatch of the NOTIFY that changed a member
// to the end of its row's paint, with its steps), resident memory, publications and changes that
// arrived a second. The changes are SIPp's publications, each changed under its entity tag (RFC
// 3903), one call per publication; they stand in for the lab's publication of the member, so that
// each change gives the row another note or activity to show (the share of changes carrying
// SIPp's document is printed: the others are the member's earlier document back after a
// removal). The steps' p50/p95/p99 over all rounds. Also the fill:
// sign-in to every member listed, then the lists' rows made and painted; and, before the
// phases, every member of the large list changing at once (the list server's NOTIFYs then carry
// hundreds of members each): the time to the last changed row in view painted and the longest
// stall of the GUI thread while they are applied (the largest gap between the paints of a window
// that asks for one every frame). Goals: shown at most 2x hidden and 1.2x small; the p99 latency
// (over every round's changes: three rounds give about a thousand) under a frame; row windows only
// those in view and the margin. Usage: contacts_bench [seconds per phase, default 60, 10 in the
// quick run] [rounds, default 3, 2 in the quick run] [members, 2000]
//
// The bench writes the program's log as the program does, at the level the environment names
// (debug unless DIALCRAFT_LOG_LEVEL says otherwise): its growth over the phases, a day at that
// rate against the capped files' 250 MiB. Goal: a day of these changes within the cap.
#include <curl/curl.h>
#include <gtk/gtk.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <ratio>
#include <sstream>
#include <string>
#include <vector>

#include <wx/dcclient.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/window.h>
#include <boost/make_shared.hpp>

#include "benchkit.h"
#include "contacts/contactentry.h"
#include "contacts/contactlistitem.h"
#include "contacts/contactlistwindow.h"
#include "engine/account/useraccount.h"
#include "engine/contacts/icontactlistmanager.h"
#include "engine/contacts/remotelistcontact.h"
#include "engine/settings/appsettings.h"
#include "enginebench.h"
#include "headlessphone.h"
#include "labadminclient.h"
#include "orliskutils/logging.h"
#include "orliskutils/textconversion.h"
#include "presence/zirudermanager.h"
#include "programresources.h"
#include "sip_manager/ua/presentity.h"
#include "support/kamailiopresenceserver.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/memorysettingsmanager.h"
#include "support/sippserver.h"
#include "support/tempdir.h"

namespace {

using benchkit::Clock;
using benchkit::kFrameMs;
using benchkit::Ms;
using benchkit::Settle;

int g_largeList = 2000;
constexpr int kSmallList = 40;
constexpr int kChangesPerSecond = 50;
// What the program keeps of its log files together.
constexpr int kLogCapMb = 250;
// How long the fill waits for one more member listed before the missing ones publish again, and
// the change of every member for one more member's change.
constexpr auto kFillStill = std::chrono::seconds(20);
// SIPp's publications a second when every member changes at once.
constexpr int kMassChangeRate = 1000;
// Every such line of SIPp's injection file names a member whose row is in view.
constexpr int kInViewEvery = 5;
const wxSize kView(520, 700);

std::string Member(const char* prefix, int i) {
    char id[16];
    std::snprintf(id, sizeof id, "%s%04d", prefix, i);
    return id;
}

std::vector<std::string> Members(const char* prefix, int count) {
    std::vector<std::string> ids;
    for (int i = 1; i <= count; ++i) ids.push_back(Member(prefix, i));
    return ids;
}

std::vector<std::string> g_aliceMembers;
const std::vector<std::string> kBobMembers = Members("k", kSmallList);

testsupport::KamailioPresenceServer::Options Lists() {
    testsupport::KamailioPresenceServer::Options options;
    options.lists.push_back({"alice", "myContacts", g_aliceMembers});
    options.lists.push_back({"bob", "myContacts", kBobMembers});
    options.sharedMemoryMb = 512;
    return options;
}

// Publishes colleagues' presence through the lab's admin API on one kept connection: their
// first states, which carry what the rows show.
class Publisher {
public:
    explicit Publisher(const testsupport::LabServerProcess& lab) : admin_(lab) {}

    bool Publish(const std::string& user, int change) {
        std::ostringstream body;
        body << R"({"activity": ")" << (change % 2 == 0 ? "available" : "busy")
             << R"(", "note": "change )" << change << R"("})";
        return admin_.Post("/_admin/presence/" + user, body.str());
    }

private:
    benchkit::LabAdminClient admin_;
};

using benchkit::GuiThreadCpuMs;

// The calling thread's CPU time [ms].
double ThreadCpuMs() {
    timespec cpu{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
    return static_cast<double>(cpu.tv_sec) * 1e3 + static_cast<double>(cpu.tv_nsec) / 1e6;
}

double Percentile(std::vector<double> samples, double share) {
    if (samples.empty()) return 0;
    std::sort(samples.begin(), samples.end());
    return samples[std::min(samples.size() - 1,
                            static_cast<std::size_t>(share * static_cast<double>(samples.size())))];
}

double Median(std::vector<double> samples) { return Percentile(std::move(samples), 0.5); }

using benchrounds::Verdict;

// Watches the rows' paints through an application-wide filter: each paint of a contact row
// window is timed to the end of its frame's paint (the frame clock's after-paint; a call posted
// then would wait for the SIP work posted during the frame, a NOTIFY's), and a row whose member's
// presence changed since its last paint gives a latency sample in three steps: from the
// dispatch of SIP work that carried the change (its first document changed; the dispatch
// applies one or more NOTIFYs) to the member's new document, from there to the row's paint
// starting, and the paint. A member changed again before its row was painted counts from its
// first change.
class PaintWatch : public wxEventFilter {
public:
    struct Latency {
        double total = 0;    // [ms] NOTIFY dispatched to the paint's end
        double applied = 0;  // [ms] NOTIFY dispatched to the member's document
        double waited = 0;   // [ms] the member's document to the paint's start
        double painted = 0;  // [ms] the paint, to the end of its frame's
        // [ms] from the frame's end to the loop's next turn of posted work (other work posted
        // meanwhile, a NOTIFY's, runs before it: no part of the paint).
        double drained = 0;
        // The window's frame clock: from the member's document to its next frame, and the
        // frames that began from the document to the paint's start (1: painted in the first);
        // from the start of the frame the row painted in to the end of its layout phase, and
        // from there to the row's paint starting (the frame's drawing before the row).
        double toFrame = 0;  // [ms]
        int frames = 0;
        double laidOut = 0;      // [ms]
        double drawnBefore = 0;  // [ms]
        Clock::time_point document;
        Clock::time_point end;
    };

    explicit PaintWatch(orlisk::IEventLoop& loop) : loop_(loop) { wxEvtHandler::AddFilter(this); }
    ~PaintWatch() override {
        StopFrames();
        wxEvtHandler::RemoveFilter(this);
    }

    // Notes when each frame of the window's frame clock begins (its paint follows in the frame).
    void WatchFrames(wxWindow& window) {
        clock_ = gtk_widget_get_frame_clock(window.GetHandle());
        if (clock_ == nullptr) return;
        g_object_ref(clock_);
        frameHandler_ =
            g_signal_connect(clock_, "before-paint", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                                 auto& watch = *static_cast<PaintWatch*>(self);
                                 watch.frameStarts.push_back(Clock::now());
                                 watch.frameStartCpuMs_ = ThreadCpuMs();
                             }),
                             this);
        // Run after every handler of the phase, the toolkit's sizing (connected while a size is
        // pending) included, so that it notes the end of the layout.
        layoutHandler_ =
            g_signal_connect_after(clock_, "layout", G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                                       static_cast<PaintWatch*>(self)->layoutEnd_ = Clock::now();
                                   }),
                                   this);
        endHandler_ = g_signal_connect_after(clock_, "after-paint",
                                             G_CALLBACK(+[](GdkFrameClock*, gpointer self) {
                                                 static_cast<PaintWatch*>(self)->FrameEnded();
                                             }),
                                             this);
    }
    void StopFrames() {
        if (clock_ == nullptr) return;
        g_signal_handler_disconnect(clock_, frameHandler_);
        g_signal_handler_disconnect(clock_, layoutHandler_);
        g_signal_handler_disconnect(clock_, endHandler_);
        g_object_unref(clock_);
        clock_ = nullptr;
    }

    int FilterEvent(wxEvent& event) override {
        if (event.GetEventType() != wxEVT_PAINT) return Event_Skip;
        auto* row = dynamic_cast<gui::ContactListItem*>(event.GetEventObject());
        gui::ContactEntry* entry = row != nullptr ? row->GetContactEntry() : nullptr;
        if (entry == nullptr) return Event_Skip;
        ++paints;
        const auto started = Clock::now();
        std::optional<Change> changed;
        if (const auto& presentity = entry->GetPresentity()) {
            const auto pending = changedAt.find(presentity.get());
            if (pending != changedAt.end()) {
                changed = pending->second;
                changedAt.erase(pending);
            }
        }
        Latency frames;
        if (changed) {
            const auto next =
                std::upper_bound(frameStarts.begin(), frameStarts.end(), changed->document);
            frames.frames = static_cast<int>(frameStarts.end() - next);
            frames.toFrame = next != frameStarts.end() ? Ms(*next - changed->document) : 0;
            if (!frameStarts.empty()) {
                // A frame without a layout phase draws from its start.
                const auto frameStart = frameStarts.back();
                const auto drawing = std::max(layoutEnd_, frameStart);
                frames.laidOut = Ms(drawing - frameStart);
                frames.drawnBefore = Ms(started - drawing);
            }
        }
        if (clock_ == nullptr) {
            loop_.Post([this, started, changed, frames] {
                Painted({started, changed, frames}, Clock::now(), Clock::now());
            });
        } else {
            inFrame_.push_back({started, changed, frames});
        }
        return Event_Skip;
    }
    // Called when a member's new presence document arrived.
    void Changed(const mdl::Presentity* presentity) {
        ++changes;
        // SIPp's documents name their call in the note the row shows.
        if (presentity->GetNote().starts_with(L"call ")) ++fromSipp;
        const auto now = Clock::now();
        changeTimes.push_back(now);
        if (!notifyOpen_) {
            // Queued behind the dispatch that applies the NOTIFY.
            notifyOpen_ = true;
            notifyStart_ = now;
            loop_.Post([this] { notifyOpen_ = false; });
        }
        changedAt.emplace(presentity, Change{notifyStart_, now});
    }
    void Reset() {
        inFrame_.clear();
        paints = 0;
        changes = 0;
        fromSipp = 0;
        changedAt.clear();
        changeTimes.clear();
        paintMs.clear();
        latencies.clear();
        frameStarts.clear();
        frameMs.clear();
        frameCpuMs.clear();
    }

    struct Change {
        Clock::time_point notify;
        Clock::time_point document;
    };
    int paints = 0;
    int changes = 0;
    // Changes whose new document is SIPp's.
    int fromSipp = 0;
    std::map<const mdl::Presentity*, Change> changedAt;
    // When each member's new document arrived, in order.
    std::vector<Clock::time_point> changeTimes;
    std::vector<double> paintMs;
    std::vector<Latency> latencies;
    std::vector<Clock::time_point> frameStarts;
    // Each frame's time from its start to its end, and the GUI thread's CPU time in it [ms]:
    // their difference is what the thread waited for (the CPU, a lock, the X server).
    std::vector<double> frameMs;
    std::vector<double> frameCpuMs;

private:
    // A row's paint in the frame under way, and the changed member's document it shows.
    struct RowPaint {
        Clock::time_point started;
        std::optional<Change> changed;
        Latency frames;
    };
    // The frame's paints end with it: its drawing then goes to the X server as a whole.
    void FrameEnded() {
        const auto ended = Clock::now();
        if (!frameStarts.empty()) {
            frameMs.push_back(Ms(ended - frameStarts.back()));
            frameCpuMs.push_back(ThreadCpuMs() - frameStartCpuMs_);
        }
        std::vector<RowPaint> paints;
        paints.swap(inFrame_);
        loop_.Post([this, paints = std::move(paints), ended] {
            for (const RowPaint& paint : paints) Painted(paint, ended, Clock::now());
        });
    }
    void Painted(const RowPaint& paint, Clock::time_point end, Clock::time_point drained) {
        paintMs.push_back(Ms(end - paint.started));
        if (!paint.changed) return;
        const Change& changed = *paint.changed;
        latencies.push_back({Ms(end - changed.notify), Ms(changed.document - changed.notify),
                             Ms(paint.started - changed.document), Ms(end - paint.started),
                             Ms(drained - end), paint.frames.toFrame, paint.frames.frames,
                             paint.frames.laidOut, paint.frames.drawnBefore, changed.document,
                             end});
    }

    orlisk::IEventLoop& loop_;
    GdkFrameClock* clock_ = nullptr;
    gulong frameHandler_ = 0;
    gulong layoutHandler_ = 0;
    gulong endHandler_ = 0;
    std::vector<RowPaint> inFrame_;
    double frameStartCpuMs_ = 0;
    Clock::time_point layoutEnd_;
    bool notifyOpen_ = false;
    Clock::time_point notifyStart_;
};

// A small window that asks for its next paint as each ends while it runs, so that the loop
// paints it once a frame: a gap between two of its paints longer than the frame's is a stall of
// the GUI thread (or of the X server).
class PaintProbe : public wxWindow {
public:
    explicit PaintProbe(wxWindow* parent)
        : wxWindow(parent, wxID_ANY, wxDefaultPosition, wxSize(8, 8)) {
        Bind(wxEVT_PAINT, [this](wxPaintEvent&) {
            wxPaintDC dc(this);
            if (!running_) return;
            paints.push_back(Clock::now());
            cpuMs.push_back(ThreadCpuMs());
            Refresh();
        });
    }
    void Start() {
        paints.clear();
        cpuMs.clear();
        running_ = true;
        Refresh();
    }
    void Stop() { running_ = false; }

    std::vector<Clock::time_point> paints;
    // The GUI thread's CPU time at each paint [ms].
    std::vector<double> cpuMs;

private:
    bool running_ = false;
};

// Every member of the large list changed at once: the list server's NOTIFYs each carry hundreds
// of changed members, applied a batch per turn with paints between. A run is a NOTIFY's apply
// (member changes less than kRunGap apart; NOTIFYs that follow each other closely join one run).
struct MassChangeFigures {
    int members = 0;
    int changed = 0;
    int runs = 0;
    std::size_t largestRun = 0;
    // From a run's first member change to the end of the paint of its last changed row in view.
    double lastRowMs = 0;
    // The largest gap between two paints while the runs were applied, and the frame's (the
    // median gap).
    double longestGapMs = 0;
    double frameMs = 0;
    // The GUI thread's CPU time within that gap: the rest of it the thread waited.
    double longestGapCpuMs = 0;
};
constexpr auto kRunGap = std::chrono::milliseconds(200);

struct Phase {
    const char* name;
    gui::ContactListWindow* shown;  // none: every list hidden
    const std::vector<std::string>* members;
    // The list of those members, shown or not: its rows in view are those changed more often.
    const gui::ContactListWindow* list;
};

// The members whose rows the list shows in its view, top to bottom.
std::vector<std::string> MembersInView(const gui::ContactListWindow& list) {
    std::vector<std::string> members;
    const int bottom = list.GetClientSize().y;
    int y = -list.GetViewTop();
    for (int i = 0; i < list.GetItemCount() && y < bottom; ++i) {
        const int height = list.GetItemHeight(i);
        const auto* entry = dynamic_cast<const gui::ContactEntry*>(list.GetItem(i));
        if (y + height > 0 && entry != nullptr && entry->GetPresentity())
            members.push_back(entry->GetPresentity()->GetUri().user());
        y += height;
    }
    return members;
}

struct PhaseFigures {
    std::vector<double> cpuMsPerSecond;
    std::vector<double> paintsPerChange;
    std::vector<double> paintMs;
    // Each round's NOTIFY-to-paint p99 and its steps' own p99s, and the changes that gave them
    // over all rounds.
    std::vector<double> latencyP99;
    std::vector<double> appliedP99;
    std::vector<double> waitedP99;
    std::vector<double> paintedP99;
    std::size_t latencies = 0;
    // Every round's samples, for the steps' spread.
    std::vector<PaintWatch::Latency> samples;
    std::vector<double> residentMb;
    // SIPp's publications a second while it ran, and the members' new documents a second over
    // the phase (the list server joins a member's changes within its wait into one).
    std::vector<double> published;
    std::vector<double> arrived;
    // The share of the changes whose document the rows read is SIPp's [%].
    std::vector<double> shownSipp;
    // The members whose rows were in view.
    std::size_t inView = 0;
    // The window's frames begun (before-paint) and ended (after-paint) a second, and every
    // round's frames' times and CPU times [ms].
    std::vector<double> framesBegunPerSecond;
    std::vector<double> framesPerSecond;
    std::vector<double> frameMs;
    std::vector<double> frameCpuMs;
};

// SIPp publishing, and the publications it makes when all succeed.
struct Publications {
    std::unique_ptr<testsupport::ChildProcess> sipp;
    int count = 0;
};

class Bench {
public:
    explicit Bench(orlisk::GlibEventLoop& loop) : loop_(loop) {}

    bool SetUp() {
        lab.Admin("PUT", "/_admin/presence-server", presence.LabServerSettings());
        Publisher publisher(lab);
        int change = 0;
        using MemberList = const std::vector<std::string>*;
        for (MemberList list : {MemberList{&g_aliceMembers}, MemberList{&kBobMembers}}) {
            for (const auto& user : *list) {
                if (!publisher.Publish(user, change++)) {
                    std::printf("contacts_bench: the lab refused %s's presence\n", user.c_str());
                    return false;
                }
            }
        }
        std::string why;
        const auto signIn = Clock::now();
        if (!alice.SignIn(why) || !bob.SignIn(why)) {
            std::printf("contacts_bench: sign-in failed: %s\n", why.c_str());
            return false;
        }
        // kamailio's list server now and then leaves out some members' first states when many
        // arrive at once (its notifier clears the mark of a state that came in while it sent the
        // others); a member's next publication brings it. The members missing once no more
        // have come for a while publish again.
        using PhoneList = std::pair<e2e::HeadlessPhone*, MemberList>;
        for (auto [phone, members] :
             {PhoneList{&alice, &g_aliceMembers}, PhoneList{&bob, &kBobMembers}}) {
            auto* manager = phone->Account().GetContactListManager();
            const auto all = [&] { return manager->GetRemoteContacts().size() == members->size(); };
            const auto allOrStill = [&] {
                std::size_t listed = 0;
                auto grew = Clock::now();
                phone->Await(
                    [&] {
                        const std::size_t now = manager->GetRemoteContacts().size();
                        if (now != listed) {
                            listed = now;
                            grew = Clock::now();
                        }
                        return now == members->size() || Clock::now() - grew > kFillStill;
                    },
                    std::chrono::seconds(300));
            };
            for (int round = 0; round < 5; ++round) {
                allOrStill();
                if (all()) break;
                std::map<std::string, bool> known;
                for (const auto& contact : manager->GetRemoteContacts())
                    if (auto p = contact->GetPresentity()) known[p->GetUri().user()] = true;
                for (const auto& user : *members) {
                    if (known.count(user)) continue;
                    publisher.Publish(user, change++);
                    if (phone == &alice) ++republished;
                }
            }
            if (!all()) {
                // Members never listed however often they publish have no subscription of the
                // list server's own left; the phases measure the members listed.
                std::printf(
                    "contacts_bench: %zu of %zu members listed after republishing; the phases "
                    "run over those; the server's faults:\n",
                    manager->GetRemoteContacts().size(), members->size());
                std::istringstream log(presence.Process().LogTail(100000));
                for (std::string line; std::getline(log, line);)
                    if (line.find("ERROR") != std::string::npos ||
                        line.find("WARNING") != std::string::npos)
                        std::printf("%s\n", line.c_str());
                if (manager->GetRemoteContacts().empty()) return false;
            }
            if (phone == &alice) {
                listedMs = Ms(Clock::now() - signIn);
                aliceListed = manager->GetRemoteContacts().size();
            }
            for (const auto& contact : manager->GetRemoteContacts()) {
                const auto presentity = contact->GetPresentity();
                if (!presentity) continue;
                watches_.emplace_back(presentity->ConnectDocumentChanged(
                    [this, p = presentity.get()] { watch.Changed(p); }));
            }
        }
        const auto rows = Clock::now();
        frame = new wxFrame(nullptr, wxID_ANY, "contacts bench", wxPoint(20, 20),
                            wxSize(kView.x + 40, kView.y + 40));
        auto* panel = new wxPanel(frame, wxID_ANY);
        aliceList = MakeList(panel, *alice.Account().GetContactListManager(), alice.Account());
        bobList = MakeList(panel, *bob.Account().GetContactListManager(), bob.Account());
        probe = new PaintProbe(panel);
        probe->Move(kView.x + 8, 8);
        frame->Show();
        Settle();
        watch.WatchFrames(*frame);
        rowsMs = Ms(Clock::now() - rows);
        const auto bobListed = bob.Account().GetContactListManager()->GetRemoteContacts().size();
        return aliceList->GetItemCount() >= static_cast<int>(aliceListed) &&
               bobList->GetItemCount() >= static_cast<int>(bobListed);
    }

    // One phase: `phase.shown` alone in view while its members change for about `seconds`.
    void Run(const Phase& phase, int seconds, PhaseFigures& figures) {
        aliceList->Show(phase.shown == aliceList);
        bobList->Show(phase.shown == bobList);
        Settle();
        watch.Reset();
        const double cpuBefore = GuiThreadCpuMs();
        const auto start = Clock::now();
        const std::vector<std::string> inView = MembersInView(*phase.list);
        figures.inView = inView.size();
        Publications publications = StartPublications(*phase.members, inView, seconds);
        auto& sipp = publications.sipp;
        while (sipp->IsRunning()) alice.Await([] { return false; }, std::chrono::milliseconds(100));
        const double publishing = Ms(Clock::now() - start) / 1000.0;
        const bool published = sipp->Wait(std::chrono::seconds(0)) == 0;
        if (!published)
            std::printf("contacts_bench: SIPp's publications failed:\n%s\n",
                        sipp->LogTail().c_str());
        // The last changes' notifications and paints.
        alice.Await([] { return false; }, std::chrono::seconds(2));
        Settle();
        const double elapsed = Ms(Clock::now() - start) / 1000.0;
        figures.cpuMsPerSecond.push_back((GuiThreadCpuMs() - cpuBefore) / elapsed);
        figures.paintsPerChange.push_back(
            watch.changes == 0 ? 0 : static_cast<double>(watch.paints) / watch.changes);
        figures.paintMs.insert(figures.paintMs.end(), watch.paintMs.begin(), watch.paintMs.end());
        const auto p99 = [&](double PaintWatch::Latency::*step) {
            std::vector<double> samples;
            for (const auto& latency : watch.latencies) samples.push_back(latency.*step);
            return Percentile(samples, 0.99);
        };
        figures.latencyP99.push_back(p99(&PaintWatch::Latency::total));
        figures.appliedP99.push_back(p99(&PaintWatch::Latency::applied));
        figures.waitedP99.push_back(p99(&PaintWatch::Latency::waited));
        figures.paintedP99.push_back(p99(&PaintWatch::Latency::painted));
        figures.latencies += watch.latencies.size();
        figures.samples.insert(figures.samples.end(), watch.latencies.begin(),
                               watch.latencies.end());
        figures.residentMb.push_back(static_cast<double>(benchkit::ResidentKb()) / 1024.0);
        figures.published.push_back(published ? publications.count / publishing : 0);
        figures.arrived.push_back(watch.changes / elapsed);
        figures.framesBegunPerSecond.push_back(static_cast<double>(watch.frameStarts.size()) /
                                               elapsed);
        figures.framesPerSecond.push_back(static_cast<double>(watch.frameMs.size()) / elapsed);
        figures.frameMs.insert(figures.frameMs.end(), watch.frameMs.begin(), watch.frameMs.end());
        figures.frameCpuMs.insert(figures.frameCpuMs.end(), watch.frameCpuMs.begin(),
                                  watch.frameCpuMs.end());
        figures.shownSipp.push_back(watch.changes == 0 ? 0
                                                       : 100.0 * watch.fromSipp / watch.changes);
    }

    // Every member of alice's list publishes at once (SIPp, faster than the list server's
    // NOTIFYs follow), her list in view.
    MassChangeFigures MassChange() {
        aliceList->Show(true);
        bobList->Show(false);
        Settle();
        watch.Reset();
        probe->Start();
        const std::filesystem::path injection = dir_.Path() / "everyone.csv";
        {
            std::ofstream csv(injection, std::ios::trunc);
            csv << "SEQUENTIAL\n";
            for (const auto& user : g_aliceMembers) csv << user << ";\n";
        }
        const std::string count = std::to_string(g_aliceMembers.size());
        std::vector<std::string> argv = testsupport::SippClientArguments(
            SIPP_SCENARIO_DIR "/publish_members_uac.xml", presence.TcpPort(), "alice",
            presence.Domain(), std::chrono::seconds(300));
        argv.insert(argv.end(), {"-m", count, "-l", count, "-r", std::to_string(kMassChangeRate),
                                 "-inf", injection.string()});
        testsupport::ChildProcess sipp(
            testsupport::ChildProcess::Options{.argv = std::move(argv),
                                               .workingDirectory = dir_.Path(),
                                               .logFile = dir_.Path() / "sipp-everyone.log"});
        const int members = static_cast<int>(aliceListed);
        // A member whose change the list server dropped never comes: the wait ends once changes
        // stop coming for a while.
        alice.Await(
            [&] {
                return watch.changes >= members ||
                       (!watch.changeTimes.empty() &&
                        Clock::now() - watch.changeTimes.back() > kFillStill);
            },
            std::chrono::seconds(180));
        // The last rows' paints.
        alice.Await([] { return false; }, std::chrono::seconds(1));
        Settle();
        probe->Stop();
        if (sipp.Wait(std::chrono::seconds(30)) != 0)
            std::printf("contacts_bench: SIPp's publications failed:\n%s\n",
                        sipp.LogTail().c_str());

        MassChangeFigures f;
        f.members = members;
        f.changed = watch.changes;
        struct Run {
            Clock::time_point first;
            Clock::time_point last;
            std::size_t changes = 0;
        };
        std::vector<Run> runs;
        for (const auto at : watch.changeTimes) {
            if (runs.empty() || at - runs.back().last > kRunGap) runs.push_back({at, at});
            runs.back().last = at;
            ++runs.back().changes;
        }
        if (runs.empty()) return f;
        f.runs = static_cast<int>(runs.size());
        auto end = runs.back().last;
        for (const Run& run : runs) f.largestRun = std::max(f.largestRun, run.changes);
        for (const auto& latency : watch.latencies) {
            const auto run = std::find_if(runs.begin(), runs.end(), [&](const Run& r) {
                return r.first <= latency.document && latency.document <= r.last;
            });
            if (run == runs.end()) continue;
            f.lastRowMs = std::max(f.lastRowMs, Ms(latency.end - run->first));
            end = std::max(end, latency.end);
        }
        std::vector<double> gaps;
        for (std::size_t i = 1; i < probe->paints.size(); ++i) {
            const auto before = probe->paints[i - 1];
            const auto after = probe->paints[i];
            gaps.push_back(Ms(after - before));
            if (after > runs.front().first && before < end && gaps.back() > f.longestGapMs) {
                f.longestGapMs = gaps.back();
                f.longestGapCpuMs = probe->cpuMs[i] - probe->cpuMs[i - 1];
            }
        }
        f.frameMs = Median(gaps);
        return f;
    }

    // Rows that can be in view at once, the margin above and below, the one that measures.
    std::size_t RowWindowsAllowed() const {
        const int height = std::max(1, aliceList->GetItemHeight(1));
        const auto inView = static_cast<std::size_t>((kView.y - 1) / height + 2);
        return inView + 2 * gui::VirtualListWindow::kMargin + 1;
    }

private:
    // SIPp's publications to random `members`, one in kInViewEvery to those `inView` in turn,
    // started at the rate of changes and spaced by the lines of its injection file, so that
    // their changes keep that rate for about `seconds`: each publishes, changes its document at
    // least once and is removed.
    Publications StartPublications(const std::vector<std::string>& members,
                                   const std::vector<std::string>& inView, int seconds) {
        std::vector<std::string> shuffled = members;
        std::shuffle(shuffled.begin(), shuffled.end(), random_);
        std::vector<std::string> lines;
        for (std::size_t i = 0; i < shuffled.size(); ++i) {
            if (i % (kInViewEvery - 1) == 0 && !inView.empty())
                lines.push_back(inView[(i / (kInViewEvery - 1)) % inView.size()]);
            lines.push_back(shuffled[i]);
        }
        constexpr int kLeastPublications = 3;
        lines.resize(std::min<std::size_t>(
            lines.size(), std::max(1, seconds * kChangesPerSecond / kLeastPublications)));
        const std::filesystem::path injection = dir_.Path() / "members.csv";
        std::ofstream csv(injection, std::ios::trunc);
        csv << "SEQUENTIAL\n";
        for (const auto& user : lines) csv << user << ";\n";
        csv.close();
        const auto count = static_cast<int>(lines.size());
        const int period = count * 1000 / kChangesPerSecond;
        // The first document and the removal count among the changes.
        const int changes = std::max(1, seconds * kChangesPerSecond / count - 2);
        const std::filesystem::path scenario = dir_.Path() / "publish_presence_changes_uac.xml";
        testsupport::WriteFilledScenario(
            SIPP_SCENARIO_DIR "/publish_presence_changes_uac.xml",
            {{"PERIOD", std::to_string(period)}, {"CHANGES", std::to_string(changes)}}, scenario);
        std::vector<std::string> argv = testsupport::SippClientArguments(
            scenario, presence.TcpPort(), "alice", presence.Domain(),
            std::chrono::seconds(seconds * 3 + 60));
        const std::vector<std::string> load = {"-m",   std::to_string(count),
                                               "-l",   std::to_string(count),
                                               "-r",   std::to_string(kChangesPerSecond),
                                               "-inf", injection.string()};
        argv.insert(argv.end(), load.begin(), load.end());
        return Publications{
            std::make_unique<testsupport::ChildProcess>(
                testsupport::ChildProcess::Options{.argv = std::move(argv),
                                                   .workingDirectory = dir_.Path(),
                                                   .logFile = dir_.Path() / "sipp-publish.log"}),
            count * (changes + 2)};
    }

    gui::ContactListWindow* MakeList(wxWindow* parent, mdl::IContactListManager& manager,
                                     mdl::UserAccount& account) {
        gui::ContactListWindow::Services services;
        services.contacts = &manager;
        services.settings = settings_.get();
        services.appSettings = appSettings_.get();
        services.account = &account;
        services.cards = cards_;
        return new gui::ContactListWindow(parent, services, wxID_ANY, wxPoint(0, 0), kView);
    }

    static std::unique_ptr<AppSettings> NoCap(const std::filesystem::path& folder) {
        std::ofstream(folder / "appsettings.dat") << "[general]\nmax-favourites-size=0\n";
        return std::make_unique<AppSettings>(
            AppSettings::Options{folder / "appsettings.dat", folder / "user.dat"});
    }

    orlisk::GlibEventLoop& loop_;
    std::mt19937 random_{56};

public:
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    testsupport::KamailioPresenceServer presence{Lists()};

private:
    testsupport::TempDir dir_;
    std::shared_ptr<testsupport::MemorySettingsManager> settings_ =
        std::make_shared<testsupport::MemorySettingsManager>();
    std::unique_ptr<AppSettings> appSettings_ = NoCap(dir_.Path());
    boost::shared_ptr<mdl::ZiruDerManager> cards_ = boost::make_shared<mdl::ZiruDerManager>();

public:
    // Before the phones: the members' presence signals reach it until they go.
    PaintWatch watch{loop_};
    e2e::HeadlessPhone alice{
        loop_, lab, registrar,
        e2e::HeadlessPhone::Options{.sipProxy = orlisk::Utf8ToWideString(presence.Proxy()),
                                    .gruu = false}};
    e2e::HeadlessPhone bob{
        loop_, lab, registrar,
        e2e::HeadlessPhone::Options{.user = "bob",
                                    .password = "bob-secret",
                                    .sipProxy = orlisk::Utf8ToWideString(presence.Proxy()),
                                    .gruu = false}};
    // The fill: from the sign-ins to alice's members all listed, and the lists' rows from
    // their windows' making to the first paint's end [ms].
    double listedMs = 0;
    double rowsMs = 0;
    // alice's members whose first state the list server left out, published again, and those
    // listed in the end.
    int republished = 0;
    std::size_t aliceListed = 0;
    wxFrame* frame = nullptr;
    gui::ContactListWindow* aliceList = nullptr;
    gui::ContactListWindow* bobList = nullptr;
    PaintProbe* probe = nullptr;

private:
    std::vector<boost::signals2::scoped_connection> watches_;
};

// The bytes of every file in `folder`.
std::uintmax_t FolderBytes(const std::filesystem::path& folder) {
    std::uintmax_t bytes = 0;
    for (const auto& file : std::filesystem::directory_iterator(folder))
        if (file.is_regular_file()) bytes += file.file_size();
    return bytes;
}

void Run(int seconds, int rounds) {
    const benchkit::ProgramResources resources;
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const testsupport::TempDir logFolder;
    const auto logging = orlisk::Logging::Instance();
    logging->EnableFileOutput(orlisk::Utf8ToWideString(logFolder.Path().string()), L"contacts");
    orlisk::GlibEventLoop loop;
    Bench b(loop);
    if (!b.SetUp()) return;
    const std::vector<Phase> phases{
        {"shown (large list)", b.aliceList, &g_aliceMembers, b.aliceList},
        {"hidden (large list)", nullptr, &g_aliceMembers, b.aliceList},
        {"small (40 members)", b.bobList, &kBobMembers, b.bobList}};
    const MassChangeFigures mass = b.MassChange();
    std::vector<PhaseFigures> figures(phases.size());
    const std::uintmax_t logBefore = FolderBytes(logFolder.Path());
    const auto phasesStart = Clock::now();
    for (int round = 0; round < rounds; ++round) {
        // A different phase first in each round, so that no phase always runs first.
        for (std::size_t i = 0; i < phases.size(); ++i) {
            const std::size_t at = (i + static_cast<std::size_t>(round)) % phases.size();
            b.Run(phases[at], seconds, figures[at]);
        }
    }
    const double phaseMinutes =
        std::chrono::duration<double, std::ratio<60>>(Clock::now() - phasesStart).count();
    const double logKbPerMinute =
        static_cast<double>(FolderBytes(logFolder.Path()) - logBefore) / 1024 / phaseMinutes;
    std::printf(
        "contacts list: large list %d members, small list %d; %d presence changes a second, %d "
        "s per phase, %d round(s); median [min-max] over the rounds; load average %.2f\n",
        g_largeList, kSmallList, kChangesPerSecond, seconds, rounds, enginebench::LoadAverage());
    std::printf(
        "fill: %zu of %d members listed %.0f ms after the sign-ins (%d published again, left out "
        "by "
        "the list server); both lists' rows made and painted in %.0f ms\n",
        b.aliceListed, g_largeList, b.listedMs, b.republished, b.rowsMs);
    for (std::size_t i = 0; i < phases.size(); ++i) {
        const PhaseFigures& f = figures[i];
        std::printf(
            "%-20s GUI thread CPU %s ms/s; rows painted per change %s; row paint median %.2f "
            "ms, p99 %.2f ms; NOTIFY-to-paint p99 %s ms (%zu changes; steps' p99: NOTIFY to "
            "document %s, document to paint %s, paint %s); RSS %s MB; published %s/s, arrived %s "
            "changes/s, %s%% of them showing SIPp's document; %zu rows in view\n",
            phases[i].name, enginebench::Spread(f.cpuMsPerSecond).c_str(),
            enginebench::Spread(f.paintsPerChange).c_str(), Percentile(f.paintMs, 0.5),
            Percentile(f.paintMs, 0.99), enginebench::Spread(f.latencyP99).c_str(), f.latencies,
            enginebench::Spread(f.appliedP99).c_str(), enginebench::Spread(f.waitedP99).c_str(),
            enginebench::Spread(f.paintedP99).c_str(), enginebench::Spread(f.residentMb).c_str(),
            enginebench::Spread(f.published).c_str(), enginebench::Spread(f.arrived).c_str(),
            enginebench::Spread(f.shownSipp).c_str(), f.inView);
    }
    for (std::size_t i = 0; i < phases.size(); ++i) {
        const auto& samples = figures[i].samples;
        const auto percentiles = [](const std::vector<double>& values) {
            char text[64];
            std::snprintf(text, sizeof text, "%.2f/%.2f/%.2f", Percentile(values, 0.5),
                          Percentile(values, 0.95), Percentile(values, 0.99));
            return std::string(text);
        };
        const auto spread = [&](double PaintWatch::Latency::*step) {
            std::vector<double> values;
            for (const auto& latency : samples) values.push_back(latency.*step);
            return percentiles(values);
        };
        const auto frames = [](const std::vector<PaintWatch::Latency>& all) {
            std::vector<double> counts;
            for (const auto& latency : all) counts.push_back(latency.frames);
            char text[48];
            std::snprintf(text, sizeof text, "%.0f/%.0f/%.0f", Percentile(counts, 0.5),
                          Percentile(counts, 0.95), Percentile(counts, 0.99));
            return std::string(text);
        };
        std::printf(
            "%-20s steps p50/p95/p99 over the rounds [ms]: NOTIFY to paint %s; NOTIFY to document "
            "%s; document to paint %s (to the next frame %s; frames begun %s; the frame's layout "
            "%s, its drawing before the row %s); paint %s (then to the loop's next turn %s)\n",
            phases[i].name, spread(&PaintWatch::Latency::total).c_str(),
            spread(&PaintWatch::Latency::applied).c_str(),
            spread(&PaintWatch::Latency::waited).c_str(),
            spread(&PaintWatch::Latency::toFrame).c_str(), frames(samples).c_str(),
            spread(&PaintWatch::Latency::laidOut).c_str(),
            spread(&PaintWatch::Latency::drawnBefore).c_str(),
            spread(&PaintWatch::Latency::painted).c_str(),
            spread(&PaintWatch::Latency::drained).c_str());
        std::printf(
            "%-20s frames begun %s/s, ended %s/s; p50/p95/p99 [ms]: a frame start to end %s, the "
            "GUI thread's CPU in it %s\n",
            phases[i].name, enginebench::Spread(figures[i].framesBegunPerSecond).c_str(),
            enginebench::Spread(figures[i].framesPerSecond).c_str(),
            percentiles(figures[i].frameMs).c_str(), percentiles(figures[i].frameCpuMs).c_str());
    }
    std::printf(
        "every member changed at once (%d of %d members; SIPp %d publications/s): %d run(s) of "
        "NOTIFYs, the largest %zu members; last changed row in view painted %.1f ms after its "
        "run's first change; longest GUI-thread stall %.1f ms (largest gap between paints, the "
        "thread's CPU in it %.1f ms; a frame %.1f ms); goal no stall over a frame: %s\n",
        mass.changed, mass.members, kMassChangeRate, mass.runs, mass.largestRun, mass.lastRowMs,
        mass.longestGapMs, mass.longestGapCpuMs, mass.frameMs,
        Verdict(mass.runs > 0 && mass.longestGapMs - mass.frameMs <= kFrameMs));
    // Each round's phases ran side by side: their ratios are taken round by round.
    std::vector<double> toHidden;
    std::vector<double> toSmall;
    for (int round = 0; round < rounds; ++round) {
        const auto at = static_cast<std::size_t>(round);
        const double shown = figures[0].cpuMsPerSecond[at];
        toHidden.push_back(shown / std::max(1e-3, figures[1].cpuMsPerSecond[at]));
        toSmall.push_back(shown / std::max(1e-3, figures[2].cpuMsPerSecond[at]));
    }
    std::printf("shown / hidden GUI thread CPU: %sx; goal <= 2x: %s\n",
                enginebench::Spread(toHidden).c_str(), Verdict(Median(toHidden) <= 2));
    std::printf("shown / small GUI thread CPU: %sx; goal <= 1.2x: %s\n",
                enginebench::Spread(toSmall).c_str(), Verdict(Median(toSmall) <= 1.2));
    // Over every round's changes: a round alone gives a few hundred, so that its p99 is one of
    // its slowest few paints.
    std::vector<double> shownTotals;
    std::vector<double> toNextTurn;
    for (const auto& latency : figures[0].samples) {
        shownTotals.push_back(latency.total);
        toNextTurn.push_back(latency.total + latency.drained);
    }
    const double p99 = Percentile(shownTotals, 0.99);
    std::printf(
        "NOTIFY-to-paint p99 (shown): %.2f ms over %zu changes (rounds' own %s ms; to the loop's "
        "next turn after the frame %.2f ms); goal < %.0f ms: %s\n",
        p99, shownTotals.size(), enginebench::Spread(figures[0].latencyP99).c_str(),
        Percentile(toNextTurn, 0.99), kFrameMs, Verdict(!shownTotals.empty() && p99 < kFrameMs));
    const char* level = std::getenv("DIALCRAFT_LOG_LEVEL");
    const double dayMb = logKbPerMinute * 24 * 60 / 1024;
    std::printf(
        "log at level %s: %.1f kB a minute over the phases (%d changes a second); a day at that "
        "rate %.1f MiB; goal within the files' cap of %d MiB: %s\n",
        level ? level : "debug (the default)", logKbPerMinute, kChangesPerSecond, dayMb, kLogCapMb,
        Verdict(dayMb <= kLogCapMb));
    // The list's row windows and the one that measures heights.
    const std::size_t made = b.aliceList->GetRowWindowCount() + 1;
    std::printf("row windows made: %zu; goal <= %zu: %s\n", made, b.RowWindowsAllowed(),
                Verdict(made <= b.RowWindowsAllowed()));
    b.watch.StopFrames();
    b.frame->Destroy();
    Settle();
    curl_global_cleanup();
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds =
        argc > 1 ? std::max(1, std::atoi(argv[1])) : benchrounds::FullOrQuick(60, 10);
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : benchrounds::FullOrQuick(3, 2);
    if (argc > 3) g_largeList = std::max(kSmallList, std::atoi(argv[3]));
    g_aliceMembers = Members("m", g_largeList);
    return benchkit::RunOnPrivateDisplay("contacts_bench", [&] { Run(seconds, rounds); });
}
