// The history list with 10,000 items from the lab's generator, alice signed in, in a 480 x 700
// view on a private X display, against a wxListCtrl in virtual report mode with the same texts
// (the peer, measured in the same run). Figures beside their goals (a frame is 16 ms):
// - first paint, from the items-changed signal that brings the items: at most 2x the peer's and
//   under 6 frames;
// - the frame cost of a page down and of a wheel step, each painted (median, p95): p95 at most a
//   frame and at most 2x the peer's;
// - 10 new items merged while scrolled to the middle, from their signal to the paint: a frame;
// - the row windows made: at most the rows in view + 2 x the margin + 1.
// Rounds interleave the two, each made afresh, the peer first in every other round; the
// figures are median [min-max] over the rounds beside the load average.
// Then the call log (the server's call event log in the log tab's list) with 1,000 and with
// 10,000 calls from the lab's generator, each opened (activated and painted), left and
// destroyed afresh in every round: opening 10,000 at most a frame longer than opening 1,000, the
// process's memory once 10,000 are open under 2x its memory with 1,000, leaving and destroying
// the list under 1 s. Usage: history_bench [rounds, default 3] [calllog: the call log only]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include <wx/eventfilter.h>
#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <boost/make_shared.hpp>

#include "benchkit.h"
#include "engine/account/useraccount.h"
#include "engine/history/icommhistorymanager.h"
#include "engine/history/ieventlogmanager.h"
#include "enginebench.h"
#include "headlessphone.h"
#include "history/commhistorylistitem.h"
#include "history/commhistorylistwindow.h"
#include "history/historylistwindow.h"
#include "history/mediaplayer.h"
#include "historytestrow.h"
#include "labadminclient.h"
#include "orliskutils/textconversion.h"
#include "presence/zirudermanager.h"
#include "programresources.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"

namespace {

using benchkit::Clock;
using benchkit::kFrameMs;
using benchkit::Ms;
using benchkit::Settle;
using mdl::ICommHistoryManager;

constexpr int kItems = 10000;
constexpr int kSteps = 40;
const wxSize kView(480, 700);

struct Quantiles {
    double median = 0;
    double p95 = 0;
};

Quantiles QuantilesOf(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double share) {
        return samples[std::min(
            samples.size() - 1,
            static_cast<std::size_t>(share * static_cast<double>(samples.size())))];
    };
    return {at(0.5), at(0.95)};
}

using benchrounds::Verdict;

// The peer: the same texts in a virtual report list.
class PeerList : public wxListCtrl {
public:
    PeerList(wxWindow* parent, const wxPoint& at)
        : wxListCtrl(parent, wxID_ANY, at, kView, wxLC_REPORT | wxLC_VIRTUAL) {
        AppendColumn("Name", wxLIST_FORMAT_LEFT, 300);
        AppendColumn("Date", wxLIST_FORMAT_LEFT, 160);
    }
    void Show(const ICommHistoryManager::ItemList& items) {
        for (const auto& item : items) {
            names.push_back(item->remoteParty.displayName);
            dates.push_back(
                gui::FormatRelativeDate(wxDateTime::Now(), historytest::ToDateTime(*item), false));
        }
        SetItemCount(static_cast<long>(names.size()));
        Refresh();
    }
    wxString OnGetItemText(long item, long column) const override {
        const auto at = static_cast<std::size_t>(item);
        return column == 0 ? wxString(names[at]) : wxString(dates[at]);
    }
    std::vector<std::wstring> names;
    std::vector<std::wstring> dates;
};

// The end of the last paint of a window, or a window inside it, while it lives.
class PaintStamp : public wxEventFilter {
public:
    explicit PaintStamp(wxWindow* root) : root_(root) { wxEvtHandler::AddFilter(this); }
    ~PaintStamp() override { wxEvtHandler::RemoveFilter(this); }
    PaintStamp(const PaintStamp&) = delete;
    PaintStamp& operator=(const PaintStamp&) = delete;

    int FilterEvent(wxEvent& event) override {
        if (painting_ || event.GetEventType() != wxEVT_PAINT) return Event_Skip;
        auto* window = dynamic_cast<wxWindow*>(event.GetEventObject());
        if (!Inside(window)) return Event_Skip;
        // Handled here, in full, so that its end is known.
        painting_ = true;
        window->GetEventHandler()->ProcessEvent(event);
        painting_ = false;
        last_ = Clock::now();
        return Event_Processed;
    }
    Clock::time_point Last() const { return last_; }

private:
    bool Inside(const wxWindow* window) const {
        for (; window != nullptr; window = window->GetParent())
            if (window == root_) return true;
        return false;
    }

    wxWindow* root_;
    bool painting_ = false;
    Clock::time_point last_{};
};

struct Bench {
    orlisk::GlibEventLoop& loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    e2e::HeadlessPhone alice{loop, lab, registrar, {}};
    benchkit::LabAdminClient admin{lab};
    boost::shared_ptr<mdl::ZiruDerManager> cards = boost::make_shared<mdl::ZiruDerManager>();
    ICommHistoryManager* history = nullptr;
    wxFrame* frame = nullptr;
    wxPanel* panel = nullptr;
    Clock::time_point signalled;  // the items-changed signal began
    Clock::time_point handled;    // the window's slot for it ended

    explicit Bench(orlisk::GlibEventLoop& loop) : loop(loop) {}

    bool Await(const std::function<bool()>& done) {
        return alice.Await(done, std::chrono::seconds(60));
    }
    // Connected after the window's own slot: the end of its handling. Only signals that bring
    // items count: a poll that brings none may follow before the paint is measured.
    boost::signals2::scoped_connection StampHandled() {
        return history->ConnectItemsChanged([this](const auto& added, const auto&, const auto&) {
            if (!added.empty()) handled = Clock::now();
        });
    }
    // From the signal to the window painted: its slot's work, then the paint that follows.
    double SignalToPaint(wxWindow* window) {
        const auto start = Clock::now();
        window->Update();
        Settle();
        return Ms(handled - signalled) + Ms(Clock::now() - start);
    }
    // The same to the end of the last paint while the loop runs dry (a list may paint its rows
    // only after its idle-time layout): work a window leaves for after its paint, which paints
    // nothing on screen, does not count here. `settled` gets the time until the loop is dry.
    double SignalToFirstPaint(wxWindow* window, double& settled, double& slot) {
        const PaintStamp paints(window);
        const auto start = Clock::now();
        window->Update();
        Settle();
        settled = Ms(handled - signalled) + Ms(Clock::now() - start);
        slot = Ms(handled - signalled);
        return Ms(handled - signalled) + Ms(std::max(paints.Last(), start) - start);
    }
    // Empties the service and fetches everything again; the fetch's signal starts the clock.
    bool Refetch() {
        history->ClearItems();
        history->Refresh(0);
        return Await([&] { return history->GetItemCount() > kItems; });
    }
};

// One side's figures in a round.
struct Round {
    double first = 0;    // [ms] first paint from the signal
    double settled = 0;  // [ms] from the signal until the loop ran dry after it
    double slot = 0;     // [ms] the window's own slot for the signal
    Quantiles page;      // [ms] a page down, painted
    Quantiles wheel;     // [ms] a wheel step, painted
};

// The peer on its own: made, fed by a full fetch, scrolled, destroyed.
Round MeasurePeer(Bench& b) {
    Round figures;
    auto* peer = new PeerList(b.panel, wxPoint(500, 0));
    boost::signals2::scoped_connection feed = b.history->ConnectItemsChanged(
        [&](const auto& added, const auto&, const auto&) { peer->Show(added); });
    {
        const auto stamp = b.StampHandled();
        if (!b.Refetch()) return figures;
    }
    figures.first = b.SignalToFirstPaint(peer, figures.settled, figures.slot);
    feed.disconnect();
    std::vector<double> page, wheel;
    for (int i = 0; i < kSteps; ++i) {
        auto start = Clock::now();
        peer->ScrollPages(1);
        peer->Update();
        Settle();
        page.push_back(Ms(Clock::now() - start));
        start = Clock::now();
        peer->ScrollLines(-3);
        peer->Update();
        Settle();
        wheel.push_back(Ms(Clock::now() - start));
    }
    figures.page = QuantilesOf(page);
    figures.wheel = QuantilesOf(wheel);
    peer->Destroy();
    Settle();
    return figures;
}

struct ListRound : Round {
    double merged = 0;  // [ms] 10 new items while scrolled, from their signal to the paint
    int shown = 0;
    int rowHeight = 0;
    std::size_t made = 0;  // row windows, the measuring one included
};

// The list on its own: started on an empty service (the fetch brings the items), scrolled, ten
// new items merged while it is scrolled to the middle, destroyed.
ListRound MeasureList(Bench& b, const std::shared_ptr<gui::MediaPlayer>& player) {
    ListRound figures;
    b.history->ClearItems();
    gui::HistoryServices services{b.history, b.alice.Account().GetVcardCache(),
                                  b.cards,   &b.alice.Account(),
                                  nullptr,   {},
                                  nullptr,   {}};
    auto* list = new gui::CommHistoryListWindow(
        b.panel, player, services,
        [](gui::CommHistoryListWindow& owner) { return new gui::CommHistoryListItem(owner); },
        wxID_ANY, wxPoint(0, 0), kView);
    auto listStamp = b.StampHandled();
    list->Start();
    if (!b.Await([&] { return list->GetItemCount() > 0; })) {
        list->Destroy();
        return figures;
    }
    figures.first = b.SignalToFirstPaint(list, figures.settled, figures.slot);
    figures.shown = list->GetItemCount();

    std::vector<double> page, wheel;
    wxMouseEvent step(wxEVT_MOUSEWHEEL);
    step.m_wheelRotation = -120;
    step.m_wheelDelta = 120;
    step.m_linesPerAction = 3;
    step.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
    for (int i = 0; i < kSteps; ++i) {
        auto start = Clock::now();
        list->ScrollTo(list->GetViewTop() + list->GetClientSize().y);
        list->Update();
        Settle();
        page.push_back(Ms(Clock::now() - start));
        start = Clock::now();
        list->GetEventHandler()->ProcessEvent(step);
        list->Update();
        Settle();
        wheel.push_back(Ms(Clock::now() - start));
    }
    figures.page = QuantilesOf(page);
    figures.wheel = QuantilesOf(wheel);

    list->ScrollTo(list->GetItemHeight(0) * (figures.shown / 2));
    Settle();
    for (int i = 0; i < 10; ++i) b.admin.Post("/_admin/history/alice/add?type=MISSED_CALL");
    const int before = list->GetItemCount();
    b.history->Refresh(b.history->GetLatestItemId());
    b.Await([&] { return list->GetItemCount() >= before + 10; });
    figures.merged = b.SignalToPaint(list);
    figures.rowHeight = list->GetItemHeight(0);
    figures.made = list->GetRowWindowCount() + 1;
    listStamp.disconnect();
    list->Destroy();
    Settle();
    return figures;
}

// One opening of the call log with a number of calls.
struct CallLogRound {
    double open = 0;      // [ms] activated with the calls the log holds, then painted
    long residentKb = 0;  // the process's memory once it is open
    double leave = 0;     // [ms] deactivated (the tab left) and destroyed (the program's exit)
};

// The log holds exactly `calls` from the lab's generator, all fetched.
bool FillCallLog(Bench& b, int calls) {
    b.admin.Post("/_admin/calllog/alice/clear");
    b.admin.Post("/_admin/calllog/alice/generate?count=" + std::to_string(calls));
    mdl::IEventLogManager& log = *b.alice.Account().GetEventLogManager();
    log.Update(mdl::IEventLogManager::GET_ALL);
    return b.Await([&] { return log.GetEventCount() == calls; });
}

CallLogRound MeasureCallLog(Bench& b) {
    CallLogRound figures;
    gui::CallLogServices services;
    services.eventLog = b.alice.Account().GetEventLogManager();
    services.account = &b.alice.Account();
    services.cards = b.cards;
    auto* list = new gui::HistoryListWindow(b.panel, services, wxID_ANY, wxPoint(0, 0), kView);
    Settle();
    // From the tab's selection to its rows painted; the download of the whole log that it starts
    // answers later, in the background.
    auto start = Clock::now();
    list->Activate();
    list->Update();
    figures.open = Ms(Clock::now() - start);
    Settle();
    figures.residentKb = benchkit::ResidentKb();
    start = Clock::now();
    list->Deactivate();
    list->Destroy();
    Settle();
    figures.leave = Ms(Clock::now() - start);
    return figures;
}

void RunCallLog(Bench& b, int rounds) {
    constexpr int kFew = 1000;
    constexpr int kMany = 10000;
    std::vector<double> fewOpen, manyOpen, fewLeave, manyLeave, fewMb, manyMb, memoryRatio;
    for (int round = 0; round < rounds; ++round) {
        if (!FillCallLog(b, kFew)) {
            std::printf("history_bench: the call log did not fill\n");
            return;
        }
        const CallLogRound few = MeasureCallLog(b);
        if (!FillCallLog(b, kMany)) {
            std::printf("history_bench: the call log did not fill\n");
            return;
        }
        const CallLogRound many = MeasureCallLog(b);
        fewOpen.push_back(few.open);
        manyOpen.push_back(many.open);
        fewLeave.push_back(few.leave);
        manyLeave.push_back(many.leave);
        fewMb.push_back(static_cast<double>(few.residentKb) / 1024);
        manyMb.push_back(static_cast<double>(many.residentKb) / 1024);
        memoryRatio.push_back(static_cast<double>(many.residentKb) /
                              static_cast<double>(few.residentKb));
    }
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    using enginebench::Spread;
    std::printf(
        "call log, %d and %d calls in a %dx%d view; %d round(s); median [min-max]; load average "
        "%.2f\n",
        kFew, kMany, kView.x, kView.y, rounds, enginebench::LoadAverage());
    std::printf("open, painted: %s ms with %d, %s ms with %d; goal <= the first + %.0f ms: %s\n",
                Spread(fewOpen).c_str(), kFew, Spread(manyOpen).c_str(), kMany, kFrameMs,
                Verdict(median(manyOpen) <= median(fewOpen) + kFrameMs));
    std::printf(
        "process memory open: %s MB with %d, %s MB with %d (%sx); goal < 2x the first: %s\n",
        Spread(fewMb).c_str(), kFew, Spread(manyMb).c_str(), kMany, Spread(memoryRatio).c_str(),
        Verdict(median(memoryRatio) < 2));
    std::printf("leave and destroy: %s ms with %d, %s ms with %d; goal < 1000 ms: %s\n",
                Spread(fewLeave).c_str(), kFew, Spread(manyLeave).c_str(), kMany,
                Verdict(median(manyLeave) < 1000));
}

void RunHistory(Bench& b, int rounds) {
    b.admin.Post("/_admin/history/alice/generate?count=" + std::to_string(kItems));
    b.history = b.alice.Account().GetCommHistoryManager();
    // Before the list's own slot, so its time counts from the signal.
    auto stamp = b.history->ConnectItemsChanged([&](const auto& added, const auto&, const auto&) {
        if (!added.empty()) b.signalled = Clock::now();
    });
    auto player = std::make_shared<gui::MediaPlayer>(*b.history, *b.alice.Account().GetVcardCache(),
                                                     &b.alice.CallManager());

    // Interleaved: each round measures both, the peer first in every other round.
    std::vector<double> listFirst, peerFirst, firstRatio, listSettled, peerSettled, listSlot,
        listPage, peerPage, pageRatio, listWheel, peerWheel, wheelRatio, merged, pageMedian,
        wheelMedian;
    ListRound last;
    std::size_t made = 0;
    for (int round = 0; round < rounds; ++round) {
        Round peer;
        ListRound list;
        for (int turn = 0; turn < 2; ++turn) {
            if ((turn == 0) == (round % 2 == 0))
                peer = MeasurePeer(b);
            else
                list = MeasureList(b, player);
        }
        if (peer.first <= 0 || list.first <= 0) {
            std::printf("history_bench: the items did not arrive (%d in the service)\n",
                        b.history->GetItemCount());
            return;
        }
        listFirst.push_back(list.first);
        peerFirst.push_back(peer.first);
        firstRatio.push_back(list.first / peer.first);
        listSettled.push_back(list.settled);
        peerSettled.push_back(peer.settled);
        listSlot.push_back(list.slot);
        listPage.push_back(list.page.p95);
        peerPage.push_back(peer.page.p95);
        pageRatio.push_back(list.page.p95 / peer.page.p95);
        pageMedian.push_back(list.page.median);
        listWheel.push_back(list.wheel.p95);
        peerWheel.push_back(peer.wheel.p95);
        wheelRatio.push_back(list.wheel.p95 / peer.wheel.p95);
        wheelMedian.push_back(list.wheel.median);
        merged.push_back(list.merged);
        made = std::max(made, list.made);
        last = list;
    }

    // Rows that can be in view at once, the first and the last in part.
    const std::size_t inView = static_cast<std::size_t>((kView.y - 1) / last.rowHeight + 2);
    const std::size_t allowed = inView + 2 * gui::VirtualListWindow::kMargin + 1;
    const auto median = [](std::vector<double> values) {
        std::sort(values.begin(), values.end());
        return values[values.size() / 2];
    };
    using enginebench::Spread;
    std::printf(
        "history list, %d rows of %d items in a %dx%d view; peer: wxListCtrl (virtual report); "
        "%d round(s), interleaved; median [min-max] over the rounds; load average %.2f\n",
        last.shown, b.history->GetItemCount(), kView.x, kView.y, rounds,
        enginebench::LoadAverage());
    std::printf(
        "first paint from the signal: %s ms (peer %s ms, %sx); goal <= 2x the peer and < %.0f "
        "ms: %s\n",
        Spread(listFirst).c_str(), Spread(peerFirst).c_str(), Spread(firstRatio).c_str(),
        6 * kFrameMs, Verdict(median(firstRatio) <= 2 && median(listFirst) < 6 * kFrameMs));
    std::printf(
        "of the list's first paint, its slot for the signal: %s ms; the loop dry after the "
        "signal: %s ms (peer %s ms)\n",
        Spread(listSlot).c_str(), Spread(listSettled).c_str(), Spread(peerSettled).c_str());
    const auto scroll = [&](const char* what, const std::vector<double>& medians,
                            const std::vector<double>& p95, const std::vector<double>& peer,
                            const std::vector<double>& ratio) {
        std::printf(
            "%s: median %s ms, p95 %s ms (peer p95 %s ms, %sx); goal p95 <= %.0f ms and <= 2x "
            "the peer's: %s\n",
            what, Spread(medians).c_str(), Spread(p95).c_str(), Spread(peer).c_str(),
            Spread(ratio).c_str(), kFrameMs,
            Verdict(median(p95) <= kFrameMs && median(ratio) <= 2));
    };
    scroll("page down, painted", pageMedian, listPage, peerPage, pageRatio);
    scroll("wheel step, painted", wheelMedian, listWheel, peerWheel, wheelRatio);
    std::printf("10 new items merged while scrolled: %s ms; goal <= %.0f ms: %s\n",
                Spread(merged).c_str(), kFrameMs, Verdict(median(merged) <= kFrameMs));
    std::printf("row windows made: %zu; goal <= %zu (%zu in view + 2x%zu + 1): %s\n", made, allowed,
                inView, gui::VirtualListWindow::kMargin, Verdict(made <= allowed));
}

void Run(int rounds, bool callLogOnly) {
    const benchkit::ProgramResources resources;
    orlisk::GlibEventLoop loop;
    Bench b(loop);
    std::string why;
    if (!b.alice.SignIn(why)) {
        std::printf("history_bench: sign-in failed: %s\n", why.c_str());
        return;
    }
    b.frame = new wxFrame(nullptr, wxID_ANY, "history bench", wxPoint(20, 20), wxSize(1000, 760));
    b.panel = new wxPanel(b.frame, wxID_ANY);
    b.frame->Show();
    Settle();
    if (!callLogOnly) RunHistory(b, rounds);
    RunCallLog(b, rounds);
    b.frame->Destroy();
    Settle();
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 3;
    const bool callLogOnly = argc > 2 && std::string(argv[2]) == "calllog";
    curl_global_init(CURL_GLOBAL_DEFAULT);
    const int code =
        benchkit::RunOnPrivateDisplay("history_bench", [&] { Run(rounds, callLogOnly); });
    curl_global_cleanup();
    return code;
}
