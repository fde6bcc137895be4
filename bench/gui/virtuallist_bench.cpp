// A virtual list of 10,000 ordered entries (a label and a button per row window, as a contact
// or history row) on a private X display, against a frame (16 ms) for each change a user makes:
// - the time to fill it in one batch, the memory it takes and the row windows it makes;
// - the time to re-sort it after one entry's key changed, in place (ItemChanged) and by
//   replacing the entry in one batch update, each with the repaint;
// - the time to scroll a page, all the way through, each view painted;
// - the time the arrow key takes to move the focus on by one row across the edge of the view.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <vector>

#include <wx/app.h>
#include <wx/button.h>
#include <wx/frame.h>
#include <wx/panel.h>
#include <wx/sizer.h>
#include <wx/stattext.h>

#include "benchkit.h"
#include "toolkit/listentry.h"
#include "toolkit/virtuallistitem.h"
#include "toolkit/virtuallistwindow.h"

namespace {

using benchkit::Clock;
using benchkit::Ms;

int kRows = 10000;
constexpr int kChanges = 20;
constexpr int kSteps = 40;

class BenchEntry : public gui::ListEntry {
public:
    explicit BenchEntry(int key) : key(key) {}
    int key;
};

int KeyOf(const gui::ListEntry* entry) { return static_cast<const BenchEntry*>(entry)->key; }

class BenchRow : public gui::VirtualListItem {
public:
    explicit BenchRow(gui::VirtualListWindow* list) : VirtualListItem(list, wxHORIZONTAL) {
        label_ = new wxStaticText(this, wxID_ANY, "");
        GetSizer()->Add(label_, 1, wxALL, 6);
        auto* group = new wxBoxSizer(wxHORIZONTAL);
        group->Add(new wxButton(this, wxID_ANY, "Call"), 0, wxALL, 2);
        GetSizer()->Add(group, 0, 0, 0);
    }
    void ShowEntry(const gui::ListEntry& entry) override {
        label_->SetLabel(wxString::Format("Contact %06d", KeyOf(&entry)));
    }
    void OnCurrentChanged(bool) override {}
    void OnSelectedChanged(bool) override {}

private:
    wxStaticText* label_;
};

class BenchList : public gui::VirtualListWindow {
public:
    using VirtualListWindow::VirtualListWindow;

protected:
    gui::VirtualListItem* CreateRowWindow() override { return new BenchRow(this); }
};

void Run() {
    auto* frame = new wxFrame(nullptr, wxID_ANY, "bench", wxPoint(20, 20), wxSize(480, 700));
    // The frame ends up tiny on this display (a sizer would shrink the list with it): the list
    // keeps a fixed size of a page, as in a user's window.
    auto* panel = new wxPanel(frame, wxID_ANY);
    auto* list = new BenchList(panel, wxID_ANY, wxPoint(0, 0), wxSize(480, 700));
    frame->Show();
    benchkit::Settle();
    list->SetOrderFunction(
        [](const gui::ListEntry* a, const gui::ListEntry* b) { return KeyOf(a) < KeyOf(b); });

    const long before = benchkit::ResidentKb();
    std::vector<std::unique_ptr<gui::ListEntry>> entries;
    // Keys spread over the range in a shuffled order, every other number free for re-keying.
    for (int i = 0; i < kRows; ++i)
        entries.push_back(std::make_unique<BenchEntry>(((i * 7919) % kRows) * 2));
    auto start = Clock::now();
    list->AddItems(std::move(entries));
    const double addMs = Ms(Clock::now() - start);
    benchkit::Settle();
    const double shownMs = Ms(Clock::now() - start);
    const long after = benchkit::ResidentKb();
    std::printf(
        "fill: %d entries added in order in %.2f ms (%.2f ms with the first paint); memory "
        "%.1f MB; %zu row windows\n",
        kRows, addMs, shownMs, (after - before) / 1024.0, list->GetRowWindowCount());

    // One key changes in place, then one entry is replaced by one with another key.
    std::vector<double> inPlace;
    std::vector<double> replaced;
    for (int i = 0; i < kChanges; ++i) {
        gui::ListEntry* changed = list->GetItem((i * 197) % kRows);
        auto* entry = static_cast<BenchEntry*>(changed);
        start = Clock::now();
        entry->key = (kRows * 2 - 1) - entry->key;
        list->ItemChanged(changed);
        benchkit::Settle();
        inPlace.push_back(Ms(Clock::now() - start));

        gui::ListEntry* old = list->GetItem((i * 389) % kRows);
        std::vector<std::unique_ptr<gui::ListEntry>> add;
        add.push_back(std::make_unique<BenchEntry>((kRows * 2 - 1) - KeyOf(old)));
        start = Clock::now();
        list->UpdateItems(std::move(add), {old});
        benchkit::Settle();
        replaced.push_back(Ms(Clock::now() - start));
    }
    benchkit::Report("re-sort after one key change in place (and repaint)", inPlace, kChanges);
    benchkit::Report("re-sort by replacing the entry in one batch update (and repaint)", replaced,
                     kChanges);

    // Scroll through a page at a time, painting each page.
    const int page = std::max(1, list->GetClientSize().y);
    const int end = list->GetItemCount() * list->GetItemHeight(0);
    std::vector<double> pages;
    const auto scrollStart = Clock::now();
    for (int top = 0; top < end; top += page) {
        start = Clock::now();
        list->ScrollTo(top);
        list->Update();
        benchkit::Settle();
        pages.push_back(Ms(Clock::now() - start));
    }
    const double scrollMs = Ms(Clock::now() - scrollStart);
    std::printf("scroll through in %zu pages in %.0f ms; %zu row windows\n", pages.size(), scrollMs,
                list->GetRowWindowCount());
    benchkit::Report("scroll a page (and repaint)", pages, static_cast<int>(pages.size()));

    // The arrow key's own work: the focus moves on one row, across the bottom of the view.
    list->ScrollTo(0);
    list->SetCurrentItem(list->GetItem(0));
    benchkit::Settle();
    std::vector<double> steps;
    for (int i = 0; i < kSteps; ++i) {
        start = Clock::now();
        list->SelectNextItem();
        benchkit::Settle();
        steps.push_back(Ms(Clock::now() - start));
    }
    benchkit::Report("focus to the next row (arrow key)", steps, kSteps);

    start = Clock::now();
    frame->Destroy();
    benchkit::Settle();
    std::printf("close: list, entries and row windows destroyed in %.1f ms\n",
                Ms(Clock::now() - start));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1) kRows = std::max(100, std::atoi(argv[1]));
    return benchkit::RunOnPrivateDisplay("virtuallist_bench", Run);
}
