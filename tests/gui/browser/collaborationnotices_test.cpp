// The collaboration tabs' status cards under Xvfb, shown by the real card panel: the unread
// notice, one card whose click brings its tab forward, and the download card, whose
// "Open containing folder" asks the desktop's file manager on the test's session bus to show
// the file, also for a file a real widget window downloaded from the lab. Writes
// download-card.png.
#include <any>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <sdbus-c++/sdbus-c++.h>
#include <boost/make_shared.hpp>

#include "browser/cefappimpl.h"
#include "browser/cefclienthandler.h"
#include "browser/cefwidgetwindow.h"
#include "browser/collaborationdownloadnotifier.h"
#include "browser/collaborationunreadmessagenotificanhandler.h"
#include "desktop/filemanager.h"
#include "engine/core/notificationbase.h"
#include "engine/core/notificationcentre.h"
#include "kit/frametest.h"
#include "kit/guienvironment.h"
#include "presence/ziruderitem.h"
#include "presence/ziruderlistitem.h"
#include "presence/zirudermanager.h"
#include "presence/ziruderpanel.h"
#include "presence/ziruderwindow.h"
#include "support/labserverprocess.h"
#include "support/tempdir.h"
#include "toolkit/linkbutton.h"
#include "toolkit/statictext.h"

namespace {

using namespace std::chrono_literals;
using guitest::PumpUntil;

// The desktop's file manager on the test's session bus: keeps the addresses it was asked to
// show.
class FileManagerRecorder {
public:
    // Owns the file manager's well-known name on the session bus, so calls addressed to the
    // desktop's file manager arrive here. The name can have one owner at a time, so a recorder
    // needs a bus on which it is free.
    FileManagerRecorder() {
        connection_ = sdbus::createSessionBusConnection(kName);
        object_ = sdbus::createObject(*connection_, "/org/freedesktop/FileManager1");
        // The method takes the addresses and a startup id; the id is ignored.
        object_->registerMethod("ShowItems")
            .onInterface(kName)
            .implementedAs([this](const std::vector<std::string>& uris, const std::string&) {
                // Calls arrive on the connection's event loop thread while the test polls Shown
                // from its own, hence the lock.
                std::lock_guard lock(mutex_);
                shown_.push_back(uris);
            });
        // The object has to be complete before the loop starts, or an early call could find no
        // method to answer it.
        object_->finishRegistration();
        // Runs the loop on a thread of its own, leaving the test's thread free to pump the user
        // interface.
        connection_->enterEventLoopAsync();
    }
    ~FileManagerRecorder() {
        // Stops the loop before anything is torn down. The handler uses mutex_ and shown_, which
        // are destroyed before connection_, so a call still running then would touch dead members.
        connection_->leaveEventLoop();
        object_.reset();
    }
    std::vector<std::vector<std::string>> Shown() const {
        // Returns a copy made under the lock, so the caller can compare it while further calls
        // come in.
        std::lock_guard lock(mutex_);
        return shown_;
    }

private:
    static constexpr const char* kName = "org.freedesktop.FileManager1";
    std::unique_ptr<sdbus::IConnection> connection_;
    std::unique_ptr<sdbus::IObject> object_;
    mutable std::mutex mutex_;
    // One entry for each call, holding that call's addresses, so a test can tell two calls from
    // one call with two files.
    std::vector<std::vector<std::string>> shown_;
};

class CollaborationNoticesTest : public guitest::FrameTest {
protected:
    void SetUp() override {
        // Must run first, because the card panel is created inside the frame's panel and added to
        // its sizer.
        FrameTest::SetUp();
        cardsPanel = new gui::ZiruDerPanel(registry, panel);
        sizer->Add(cardsPanel, 0, wxEXPAND);
        ShowFrame();
    }

    // The texts of the shown cards, a link's in brackets.
    std::vector<std::wstring> Rows() const {
        // One string for each card, with its texts joined by "|" in child order. A finished
        // download reads "Download completed. |[Open containing folder]".
        std::vector<std::wstring> rows;
        for (gui::ListItem* row : cardsPanel->GetListWindow()->GetItems()) {
            std::wstring shown;
            for (wxWindow* child : row->GetChildren()) {
                std::wstring token;
                if (auto* link = dynamic_cast<gui::LinkButton*>(child))
                    token = L"[" + link->GetLabel().ToStdWstring() + L"]";
                else if (auto* text = dynamic_cast<orlisk::StaticText*>(child))
                    token = text->GetLabelText().ToStdWstring();
                // Children of other kinds and empty labels leave no token, so they add no stray
                // separator.
                if (token.empty()) continue;
                shown += (shown.empty() ? L"" : L"|") + token;
            }
            rows.push_back(shown);
        }
        return rows;
    }
    // Finds the first link with exactly this label on any card, or returns null when no card has
    // one.
    gui::LinkButton* Link(const std::wstring& label) const {
        for (gui::ListItem* row : cardsPanel->GetListWindow()->GetItems())
            for (wxWindow* child : row->GetChildren())
                if (auto* link = dynamic_cast<gui::LinkButton*>(child))
                    if (link->GetLabel() == label) return link;
        return nullptr;
    }
    // Sends through the process-wide centre, as the browser side would. The tests check the cards
    // straight after a post without pumping, so they rely on observers having run by the time it
    // returns.
    static void Post(const std::wstring& name, std::any value) {
        mdl::NotificationCentre::Instance()->Post(
            std::make_shared<mdl::NotificationBase>(name, std::move(value)));
    }

    // Shared by the panel and the handlers under test: a handler changes cards here and the panel
    // displays them, without either knowing the other.
    boost::shared_ptr<mdl::ZiruDerManager> registry = boost::make_shared<mdl::ZiruDerManager>();
    gui::ZiruDerPanel* cardsPanel = nullptr;
};

TEST_F(CollaborationNoticesTest, UnreadNoticesShareOneCardWhoseClickActivatesTheTab) {
    int activations = 0;
    {
        // Lives in an inner block so that its destruction can be observed while the panel still
        // exists.
        gui::CollaborationUnreadMessageNotificanHandler unread(registry);
        unread.OnNewMessageReceived(L"You have some unread chat(s)");
        EXPECT_EQ(Rows(), std::vector<std::wstring>{L"[You have some unread chat(s)]"});
        gui::LinkButton* link = Link(L"You have some unread chat(s)");
        ASSERT_NE(link, nullptr);
        ClickOn(link);
        // Nothing is expected to happen, so there is no condition to wait for; the pause gives a
        // late activation time to show up.
        guitest::Pump(200ms);
        EXPECT_EQ(activations, 0) << "no activation action set";

        unread.SetActivationAction([&activations] { ++activations; });
        unread.OnNewMessageReceived(L"You have some new events in Kolvex");
        // Still one row: the second notice replaced the text of the first card instead of adding
        // another.
        EXPECT_EQ(Rows(), std::vector<std::wstring>{L"[You have some new events in Kolvex]"});
        ClickOn(Link(L"You have some new events in Kolvex"));
        EXPECT_TRUE(PumpUntil([&activations] { return activations == 1; }));
        EXPECT_EQ(Rows().size(), 1u) << "the click leaves the card";

        unread.ClearNotification();
        EXPECT_TRUE(Rows().empty());
        // Clearing removes the card but does not switch the handler off.
        unread.OnNewMessageReceived(L"You have some unread chat(s)");
        EXPECT_EQ(Rows().size(), 1u) << "a cleared card comes back with the next notice";
    }
    EXPECT_TRUE(Rows().empty()) << "the card goes with its handler";
}

TEST_F(CollaborationNoticesTest, TheDownloadCardOffersTheFolderOfTheFileItKnows) {
    // The notifications are posted in order; rows and filePath are then what the panel shows and
    // what the notifier remembers.
    struct Case {
        const char* name;
        std::vector<std::pair<std::wstring, std::any>> notifications;
        std::vector<std::wstring> rows;
        std::wstring filePath;
    };
    // The trailing space is part of the card's text and has to match.
    const std::wstring done = L"Download completed. ";
    const std::wstring folder = L"[Open containing folder]";
    // The completion makes the card appear, and its link depends on a known path. A completion
    // whose value is not a wide string keeps the name from the start, so any(42) still gives
    // "report.pdf", while a start with any(7) leaves nothing to offer. The last case uses a name
    // that is merely the beginning of the real ones, so names must match in full.
    const std::vector<Case> cases = {
        {"started and completed",
         {{L"COLLAB_DOWNLOAD_STARTED", std::wstring(L"report.pdf")},
          {L"COLLAB_DOWNLOAD_COMPLETE", std::wstring(L"/home/u/Downloads/report.pdf")}},
         {done + L"|" + folder},
         L"/home/u/Downloads/report.pdf"},
        {"completed without a usable path keeps the name it started with",
         {{L"COLLAB_DOWNLOAD_STARTED", std::wstring(L"report.pdf")},
          {L"COLLAB_DOWNLOAD_COMPLETE", std::any(42)}},
         {done + L"|" + folder},
         L"report.pdf"},
        {"completed with no value at all",
         {{L"COLLAB_DOWNLOAD_STARTED", std::wstring(L"report.pdf")},
          {L"COLLAB_DOWNLOAD_COMPLETE", std::any()}},
         {done + L"|" + folder},
         L"report.pdf"},
        {"a start without a name, then a completion without one",
         {{L"COLLAB_DOWNLOAD_STARTED", std::any(7)}, {L"COLLAB_DOWNLOAD_COMPLETE", std::any()}},
         {done},
         L""},
        {"only a start: no card yet",
         {{L"COLLAB_DOWNLOAD_STARTED", std::wstring(L"report.pdf")}},
         {},
         L"report.pdf"},
        {"other notifications change nothing",
         {{L"COLLAB_ACTIVATE_TAB", std::wstring(L"x")}, {L"COLLAB_DOWNLOAD", std::wstring(L"y")}},
         {},
         L""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new notifier for each case forgets the previous path, and the old one's card is gone
        // with it: the cases that expect no rows follow some that had one.
        gui::CollaborationDownloadNotifier notifier(registry);
        for (const auto& [name, value] : c.notifications) Post(name, value);
        EXPECT_EQ(Rows(), c.rows);
        EXPECT_EQ(notifier.GetFilePath(), c.filePath);
    }
}

TEST_F(CollaborationNoticesTest, OpenContainingFolderAsksTheFileManagerToShowTheFile) {
    FileManagerRecorder fileManager;
    testsupport::TempDir downloads;
    // The name holds a space and a "#" on purpose. Both need escaping in a file address, and an
    // unescaped "#" would cut the name off as the start of a fragment.
    const std::filesystem::path file = downloads.Path() / "team report #1.txt";
    // The temporary stream closes at the end of the statement, so the file is complete before
    // anything refers to it.
    std::ofstream(file) << "report\n";
    gui::CollaborationDownloadNotifier notifier(registry);
    Post(L"COLLAB_DOWNLOAD_STARTED", std::wstring(L"team report #1.txt"));
    Post(L"COLLAB_DOWNLOAD_COMPLETE", file.wstring());
    ASSERT_NE(Link(L"Open containing folder"), nullptr) << Rows().size();
    frame->Layout();
    guitest::AwaitPainted();
    EXPECT_TRUE(
        guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / "download-card.png"));

    ClickOn(Link(L"Open containing folder"));
    // The request crosses the bus and is recorded on another thread, so its arrival has to be
    // awaited.
    ASSERT_TRUE(PumpUntil([&fileManager] { return !fileManager.Shown().empty(); }, 10s));
    const std::string uri = gui::FileUri(file);
    EXPECT_TRUE(uri.starts_with("file:///")) << uri;
    EXPECT_NE(uri.find("team%20report%20%231.txt"), std::string::npos) << uri;
    // Exactly one call with exactly one address, so a click that asked twice would fail.
    EXPECT_EQ(fileManager.Shown(), std::vector<std::vector<std::string>>{{uri}});
    EXPECT_TRUE(PumpUntil([this] { return Rows().empty(); })) << "the click closes the card";
    EXPECT_TRUE(notifier.GetFilePath().empty());

    // The path is forgotten: a later completion without one offers no folder.
    Post(L"COLLAB_DOWNLOAD_COMPLETE", std::any());
    EXPECT_EQ(Rows(), std::vector<std::wstring>{L"Download completed. "});
    // Removes the card without a click; the count below confirms that this asks the file manager
    // for nothing.
    notifier.Clear();
    EXPECT_TRUE(Rows().empty());
    EXPECT_EQ(fileManager.Shown().size(), 1u);
}

// A file the lab serves, downloaded by a real widget window: the card it leaves offers its folder,
// and the click asks the file manager to show that very file.
TEST_F(CollaborationNoticesTest, ALabDownloadOffersItsFolderAndTheFileManagerShowsTheFile) {
    testsupport::LabServerProcess lab;
    FileManagerRecorder fileManager;
    testsupport::TempDir downloads;
    gui::CollaborationDownloadNotifier notifier(registry);
    // Hands the lab's CA file to the browser so that its pages can be loaded over a verified
    // connection.
    gui::InitializeCef({.language = "en", .extraCaFile = lab.CaFile()});
    auto* window = static_cast<gui::CefWidgetWindow*>(gui::CreateWidgetWindow(
        panel, wxID_ANY, "Loading...", wxDefaultPosition, wxSize(400, 200), 0, "WidgetWindow"));
    sizer->Add(window, 1, wxEXPAND);
    frame->Layout();
    // Answers in place of the save dialog, which would wait for a user, and puts the file into the
    // temporary folder under the suggested name. It is set before LoadUrl, since the download may
    // ask for it soon after.
    window->GetClientHandler().SetSaveDialog(
        [&downloads](wxWindow*, const std::wstring& name, const std::filesystem::path&) {
            return std::optional(downloads.Path() / name);
        });
    // The name is escaped in the query, %20 for the space and %23 for the "#", and is expected on
    // disk as "team report #1.txt".
    window->LoadUrl(lab.BaseUrlW() + L"/browser/download?name=team%20report%20%231.txt");

    // The link appears with the completion, so it also marks the moment from which the saved file
    // can be read in full.
    ASSERT_TRUE(PumpUntil([this] { return Link(L"Open containing folder") != nullptr; }, 30s))
        << Rows().size();
    const std::filesystem::path file = downloads.Path() / "team report #1.txt";
    std::ifstream saved(file);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(saved), {}), "downloaded from the lab\n");
    ClickOn(Link(L"Open containing folder"));
    ASSERT_TRUE(PumpUntil([&fileManager] { return !fileManager.Shown().empty(); }, 10s));
    EXPECT_EQ(fileManager.Shown(), std::vector<std::vector<std::string>>{{gui::FileUri(file)}});
    EXPECT_TRUE(PumpUntil([this] { return Rows().empty(); })) << "the click closes the card";
    notifier.Clear();
    // The window goes before the shutdown because CEF expects its browsers to be closed by then.
    window->Destroy();
    gui::ShutdownCef();
}

}  // namespace
