// A list window of 10,000 ordered rows (a label and a button each, as a contact or history row)
// on a private X display:
// - the time to fill it in one batch, and the memory the rows take;
// - the time to re-sort it after one row's key changed (the row is replaced in one batch
//   update), against a frame (16 ms): a user must not wait longer for one change;
// - the time to scroll through it, jumping down in even steps, each view painted;
// - the time the arrow key takes to move the focus on by one row.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <wx/app.h>
#include <wx/frame.h>

#include "benchkit.h"
#include "gui/kit/simplelist.h"
#include "toolkit/listitem.h"
#include "toolkit/listwindow.h"

namespace {

using benchkit::Clock;
using benchkit::Figures;
using benchkit::kFrameMs;
using benchkit::Ms;
using benchkit::ResidentKb;
using benchkit::Settle;
using benchkit::Summarise;

// The rows of the list; the first argument may ask for fewer (a quick look).
int kRows = 10000;
// A re-sort of the plain list takes seconds, so the quick run re-sorts and adds fewer times.
const int kChanges = benchrounds::FullOrQuick(20, 3);
const int kAdds = benchrounds::FullOrQuick(5, 2);
constexpr int kScrollSamples = 40;  // pages painted on the way down, spread evenly
constexpr int kSteps = 40;

using BenchList = guitest::SimpleList;

// A contact row whose label shows its sort key.
class BenchRow : public guitest::LabelRow {
public:
    BenchRow(gui::ListWindow* list, int key)
        : LabelRow(list, wxString::Format("Contact %06d", key)), key(key) {}
    int key;
};

bool ByKey(gui::ListItem* a, gui::ListItem* b) {
    return static_cast<BenchRow*>(a)->key < static_cast<BenchRow*>(b)->key;
}

void Run() {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(20, 20), wxSize(480, 700));
    auto* list = new BenchList(frame, wxID_ANY);
    frame->Show();
    Settle();
    list->SetOrderFunction(ByKey);

    const long before = ResidentKb();
    std::vector<gui::ListItem*> rows;
    auto start = Clock::now();
    // Keys spread over the range in a shuffled order, every other number free for re-keying.
    for (int i = 0; i < kRows; ++i) rows.push_back(new BenchRow(list, ((i * 7919) % kRows) * 2));
    const double createMs = Ms(Clock::now() - start);
    start = Clock::now();
    list->AddItems(rows);
    const double addMs = Ms(Clock::now() - start);
    Settle();
    const long after = ResidentKb();
    std::printf(
        "fill: %d rows created in %.0f ms, added in order in %.0f ms; memory %.1f MB "
        "(%.1f kB per row)\n",
        kRows, createMs, addMs, (after - before) / 1024.0,
        static_cast<double>(after - before) / kRows);

    // One key changes: the row is replaced by one with the new key, in one batch update.
    std::vector<double> resort;
    std::vector<double> batch;
    for (int i = 0; i < kChanges; ++i) {
        gui::ListItem* old = list->GetItem((i * 197) % kRows);
        auto* moved = new BenchRow(list, (kRows * 2 - 1) - static_cast<BenchRow*>(old)->key);
        start = Clock::now();
        list->UpdateItems({moved}, {old});
        batch.push_back(Ms(Clock::now() - start));
        Settle();
        resort.push_back(Ms(Clock::now() - start));
    }
    const Figures change = Summarise(resort);
    const Figures update = Summarise(batch);
    std::printf(
        "re-sort after one key change (batch update and repaint): median %.2f ms, worst "
        "%.2f ms over %d changes; goal median <= %.0f ms: %s\n",
        change.median, change.worst, kChanges, kFrameMs,
        benchrounds::Verdict(change.median <= kFrameMs));
    std::printf("  of which the batch update itself (merge, sizer, layout): median %.2f ms\n",
                update.median);

    // Adding one row through the ordered add (rebuilds the sizer order) for comparison.
    std::vector<double> added;
    for (int i = 0; i < kAdds; ++i) {
        auto* row = new BenchRow(list, 2 * i + 1);
        start = Clock::now();
        list->AddItem(row);
        Settle();
        added.push_back(Ms(Clock::now() - start));
    }
    const Figures add = Summarise(added);
    std::printf(
        "one row added through AddItem (whole sizer re-filled): median %.2f ms, worst "
        "%.2f ms over %d\n",
        add.median, add.worst, kAdds);

    // Scroll through a page at a time, painting each page.
    int unitX = 0;
    int unitY = 0;
    list->GetScrollPixelsPerUnit(&unitX, &unitY);
    const int end = list->GetVirtualSize().y / std::max(1, unitY);
    const int page = std::max(1, end / kScrollSamples);
    std::vector<double> pages;
    const auto scrollStart = Clock::now();
    for (int y = 0; y < end; y += page) {
        start = Clock::now();
        list->Scroll(0, y);
        list->Update();
        Settle();
        pages.push_back(Ms(Clock::now() - start));
    }
    const double scrollMs = Ms(Clock::now() - scrollStart);
    const Figures scroll = Summarise(pages);
    std::printf("scroll through in %zu jumps in %.0f ms; per jump median %.2f ms, worst %.2f ms\n",
                pages.size(), scrollMs, scroll.median, scroll.worst);

    // The arrow key's own work: the focus moves on one row and into view.
    list->GetItem(0)->SetFocus();
    list->Scroll(0, 0);
    Settle();
    std::vector<double> steps;
    for (int i = 0; i < kSteps; ++i) {
        start = Clock::now();
        list->SelectNextItem();
        Settle();
        steps.push_back(Ms(Clock::now() - start));
    }
    const Figures step = Summarise(steps);
    std::printf("focus to the next row (arrow key): median %.2f ms, worst %.2f ms\n", step.median,
                step.worst);

    start = Clock::now();
    frame->Destroy();
    Settle();
    std::printf("close: list and rows destroyed in %.0f ms\n", Ms(Clock::now() - start));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) kRows = std::max(100, std::atoi(argv[1]));
    return benchkit::RunOnPrivateDisplay("listwindow_bench", Run);
}
