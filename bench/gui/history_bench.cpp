// The history list with 10,000 items from the lab's generator, alice signed in, in a 480 x 700
// view on a private X display, against a wxListCtrl in virtual report mode with the same texts
// (the peer, measured in the same run). Figures beside their goals (a frame is 16 ms):
// - first paint, from the items-changed signal that brings the items: at most 2x the peer's and
//   under 6 frames;
// - the frame cost of a page down and of a wheel step, each painted (median, p95): p95 at most a
//   frame and at most 2x the peer's;
// - 10 new items merged while scrolled to the middle, from their signal to the paint: a frame;
// - the row windows made: at most the rows in view + 2 x the margin + 1.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/listctrl.h>
#include <wx/panel.h>
#include <boost/make_shared.hpp>

#include "benchkit.h"
#include "engine/account/useraccount.h"
#include "engine/history/icommhistorymanager.h"
#include "headlessphone.h"
#include "history/commhistorylistitem.h"
#include "history/commhistorylistwindow.h"
#include "history/mediaplayer.h"
#include "historytestrow.h"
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

struct Spread {
    double median = 0;
    double p95 = 0;
};

Spread SpreadOf(std::vector<double> samples) {
    std::sort(samples.begin(), samples.end());
    const auto at = [&](double share) {
        return samples[std::min(
            samples.size() - 1,
            static_cast<std::size_t>(share * static_cast<double>(samples.size())))];
    };
    return {at(0.5), at(0.95)};
}

const char* Verdict(bool met) { return met ? "met" : "NOT MET"; }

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

struct Bench {
    orlisk::GlibEventLoop& loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    e2e::HeadlessPhone alice{loop, lab, registrar, {}};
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
    // Empties the service and fetches everything again; the fetch's signal starts the clock.
    bool Refetch() {
        history->ClearItems();
        history->Refresh(0);
        return Await([&] { return history->GetItemCount() > kItems; });
    }
};

void Run() {
    const benchkit::ProgramResources resources;
    orlisk::GlibEventLoop loop;
    Bench b(loop);
    std::string why;
    if (!b.alice.SignIn(why)) {
        std::printf("history_bench: sign-in failed: %s\n", why.c_str());
        return;
    }
    b.lab.Admin("POST", "/_admin/history/alice/generate?count=" + std::to_string(kItems));
    b.history = b.alice.Account().GetCommHistoryManager();
    // Before the list's own slot, so its time counts from the signal.
    auto stamp = b.history->ConnectItemsChanged([&](const auto& added, const auto&, const auto&) {
        if (!added.empty()) b.signalled = Clock::now();
    });
    b.frame = new wxFrame(nullptr, wxID_ANY, "history bench", wxPoint(20, 20), wxSize(1000, 760));
    b.panel = new wxPanel(b.frame, wxID_ANY);
    b.frame->Show();
    Settle();

    // The peer first: its first paint, then its scrolling.
    auto* peer = new PeerList(b.panel, wxPoint(500, 0));
    boost::signals2::scoped_connection feed = b.history->ConnectItemsChanged(
        [&](const auto& added, const auto&, const auto&) { peer->Show(added); });
    {
        const auto stamp = b.StampHandled();
        if (!b.Refetch()) {
            std::printf("history_bench: the lab's items did not arrive (%d)\n",
                        b.history->GetItemCount());
            return;
        }
    }
    const double peerFirst = b.SignalToPaint(peer);
    feed.disconnect();
    std::vector<double> peerPage, peerWheel;
    for (int i = 0; i < kSteps; ++i) {
        auto start = Clock::now();
        peer->ScrollPages(1);
        peer->Update();
        Settle();
        peerPage.push_back(Ms(Clock::now() - start));
        start = Clock::now();
        peer->ScrollLines(-3);
        peer->Update();
        Settle();
        peerWheel.push_back(Ms(Clock::now() - start));
    }
    peer->Destroy();
    Settle();

    // The list: started on an empty service, the fetch brings the items.
    b.history->ClearItems();
    auto player = std::make_shared<gui::MediaPlayer>(*b.history, *b.alice.Account().GetVcardCache(),
                                                     &b.alice.CallManager());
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
        std::printf("history_bench: the list showed nothing (%d items in the service)\n",
                    b.history->GetItemCount());
        return;
    }
    const double listFirst = b.SignalToPaint(list);
    const int shown = list->GetItemCount();

    std::vector<double> listPage, listWheel;
    wxMouseEvent wheel(wxEVT_MOUSEWHEEL);
    wheel.m_wheelRotation = -120;
    wheel.m_wheelDelta = 120;
    wheel.m_linesPerAction = 3;
    wheel.m_wheelAxis = wxMOUSE_WHEEL_VERTICAL;
    for (int i = 0; i < kSteps; ++i) {
        auto start = Clock::now();
        list->ScrollTo(list->GetViewTop() + list->GetClientSize().y);
        list->Update();
        Settle();
        listPage.push_back(Ms(Clock::now() - start));
        start = Clock::now();
        list->GetEventHandler()->ProcessEvent(wheel);
        list->Update();
        Settle();
        listWheel.push_back(Ms(Clock::now() - start));
    }

    // Ten new items while the view is in the middle.
    list->ScrollTo(list->GetItemHeight(0) * (shown / 2));
    Settle();
    for (int i = 0; i < 10; ++i) b.lab.Admin("POST", "/_admin/history/alice/add?type=MISSED_CALL");
    const int before = list->GetItemCount();
    b.history->Refresh(b.history->GetLatestItemId());
    b.Await([&] { return list->GetItemCount() >= before + 10; });
    const double merged = b.SignalToPaint(list);

    const int rowHeight = list->GetItemHeight(0);
    // Rows that can be in view at once, the first and the last in part.
    const std::size_t inView = static_cast<std::size_t>((kView.y - 1) / rowHeight + 2);
    const std::size_t allowed = inView + 2 * gui::VirtualListWindow::kMargin + 1;
    // The list's row windows and the one that measures heights.
    const std::size_t made = list->GetRowWindowCount() + 1;

    const Spread page = SpreadOf(listPage), wheelSpread = SpreadOf(listWheel);
    const Spread peerPageSpread = SpreadOf(peerPage), peerWheelSpread = SpreadOf(peerWheel);
    std::printf(
        "history list, %d rows of %d items in a %dx%d view; peer: wxListCtrl (virtual "
        "report)\n",
        shown, b.history->GetItemCount(), kView.x, kView.y);
    std::printf(
        "first paint from the signal: %.1f ms (peer %.1f ms, %.2fx); goal <= 2x the peer "
        "and < %.0f ms: %s\n",
        listFirst, peerFirst, listFirst / peerFirst, 6 * kFrameMs,
        Verdict(listFirst <= 2 * peerFirst && listFirst < 6 * kFrameMs));
    const auto scroll = [](const char* what, Spread mine, Spread theirs) {
        std::printf(
            "%s: median %.2f ms, p95 %.2f ms (peer median %.2f, p95 %.2f); goal p95 <= "
            "%.0f ms and <= 2x the peer's: %s\n",
            what, mine.median, mine.p95, theirs.median, theirs.p95, kFrameMs,
            Verdict(mine.p95 <= kFrameMs && mine.p95 <= 2 * theirs.p95));
    };
    scroll("page down, painted", page, peerPageSpread);
    scroll("wheel step, painted", wheelSpread, peerWheelSpread);
    std::printf("10 new items merged while scrolled: %.2f ms; goal <= %.0f ms: %s\n", merged,
                kFrameMs, Verdict(merged <= kFrameMs));
    std::printf("row windows made: %zu; goal <= %zu (%zu in view + 2x%zu + 1): %s\n", made, allowed,
                inView, gui::VirtualListWindow::kMargin, Verdict(made <= allowed));
    b.frame->Destroy();
    Settle();
}

}  // namespace

int main() { return benchkit::RunOnPrivateDisplay("history_bench", Run); }
