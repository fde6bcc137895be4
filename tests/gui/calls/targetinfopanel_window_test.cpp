// The remote-party panel under Xvfb over alice's account signed in to the lab: the party's name,
// photo and vCard details from the lab's contact document, photo and vCard services; a cached
// photo fetched once; short ids and hostile addresses. Writes remote-party.png.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include <wx/frame.h>
#include <wx/sizer.h>

#include "calls/targetinfopanel.h"
#include "calls/targetinfopaneldelegate.h"
#include "engine/account/useraccount.h"
#include "engine/rest/iuserticketmanager.h"
#include "headlessphone.h"
#include "kit/guienvironment.h"
#include "platform/linux/glibeventloop.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"

namespace {

using namespace std::chrono_literals;
using guitest::PumpUntil;
using Entry = testsupport::LabServerProcess::JournalEntry;

// Counts the panel's change notices. The tests ask only for more than none, so the total may vary
// with how the answers arrive.
class CountingDelegate final : public gui::TargetInfoPanelDelegate {
public:
    void OnTargetInfoPanelUpdated(gui::TargetInfoPanel*) override { ++updates; }
    int updates = 0;
};

class TargetInfoPanelTest : public testing::Test {
protected:
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(alice.SignIn(why)) << why << "\n" << registrar.Process().LogTail();
        frame = new wxFrame(nullptr, wxID_ANY, "call row", wxPoint(40, 40), wxSize(420, 260));
        frame->SetBackgroundColour(*wxWHITE);
        frame->SetSizer(new wxBoxSizer(wxVERTICAL));
        // Signing in makes HTTP requests of its own. Dropping them here lets a test count just
        // what its panel asks for.
        lab.ClearJournal();
    }
    void TearDown() override {
        // wxWidgets deletes a destroyed top-level window later, from the loop. Pumping until none
        // is left makes sure the panels are gone before the delegate, account and lab they use are
        // destroyed.
        frame->Destroy();
        PumpUntil([] { return wxTopLevelWindows.IsEmpty(); });
    }
    // Wires a panel to alice's live account, which serves as both the HTTP client and the account.
    // The callbacks capture the fixture and the account by reference, so no panel may outlive
    // them.
    gui::TargetInfoPanel::Services Services() {
        mdl::UserAccount& account = alice.Account();
        gui::TargetInfoPanel::Services services;
        services.contacts = account.GetContactManager();
        services.cache = account.GetVcardCache();
        services.http = &account;
        services.account = &account;
        services.serverAddress = [this] { return lab.BaseUrlW(); };
        // Widens the domain one byte at a time, which is right for ASCII names only.
        services.domain = [this] { return std::wstring(lab.Domain().begin(), lab.Domain().end()); };
        services.contactTicket = [&account] { return account.GetTicketManager().GetTicket(3); };
        return services;
    }
    // The frame owns each panel, and the sizer shares the height among those added so far. The
    // target is set last, once the frame is on screen.
    gui::TargetInfoPanel* Show(const std::string& target) {
        auto* panel = new gui::TargetInfoPanel(frame, &delegate, Services());
        frame->GetSizer()->Add(panel, 1, wxEXPAND);
        frame->Show();
        guitest::WaitShown(frame);
        panel->SetTarget(target);
        return panel;
    }
    std::vector<Entry> Requests(const std::string& prefix) const {
        return lab.JournalEntriesUnder(prefix);
    }

    // The phone is built on the loop, lab and registrar, so they are declared before it and
    // destroyed after it.
    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    e2e::HeadlessPhone alice{loop, lab, registrar, {}};
    CountingDelegate delegate;
    wxFrame* frame = nullptr;
};

TEST_F(TargetInfoPanelTest, ShowsTheNamePhotoAndDetailsOfTheCallerAndTakesTheCachedPhotoNextTime) {
    // The environment outlives a single test, so the check below compares the growth of this
    // counter and not its value.
    const int controlsBefore = guitest::GuiEnvironment::Get().Services().contactInfoControls;
    gui::TargetInfoPanel* panel = Show("\"Alice\" <sip:alice@lab.dialcraft.test>;tag=1");
    EXPECT_EQ(panel->GetPartyId(), L"alice@lab.dialcraft.test");
    // The vCard and the photo come from separate requests, so both must have arrived before
    // anything is checked.
    ASSERT_TRUE(
        PumpUntil([&] { return panel->IsVcardLoaded() && !panel->GetPhotoBytes().empty(); }, 30s))
        << lab.Journal();
    EXPECT_EQ(panel->GetDisplayedName(), L"Alice Archer");
    EXPECT_TRUE(panel->HasDetails());
    EXPECT_EQ(guitest::GuiEnvironment::Get().Services().contactInfoControls, controlsBefore + 1);
    EXPECT_GT(delegate.updates, 0) << "the row hears of every change";

    const auto cards =
        Requests("/api/contacts/info/lab.dialcraft.test/alice%40lab.dialcraft.test/vcard");
    ASSERT_EQ(cards.size(), 1u) << lab.Journal();
    EXPECT_FALSE(cards.front().query.empty()) << "the ticket rides along";
    const auto photos = Requests("/dialcraft/userphoto");
    ASSERT_EQ(photos.size(), 1u);
    // The match stops at "ver=", so the photo's version may have any value.
    EXPECT_NE(photos.front().query.find("id=alice%40lab.dialcraft.test&ver="), std::string::npos)
        << photos.front().query;
    frame->Layout();
    guitest::AwaitPainted();
    guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() / "remote-party.png");

    // The next call's row finds the photo in the account's cache.
    lab.ClearJournal();
    gui::TargetInfoPanel* again = Show("sip:alice@lab.dialcraft.test");
    ASSERT_TRUE(
        PumpUntil([&] { return again->IsVcardLoaded() && !again->GetPhotoBytes().empty(); }, 30s));
    EXPECT_TRUE(Requests("/dialcraft/userphoto").empty()) << lab.Journal();
}

TEST_F(TargetInfoPanelTest, AShortIdKeepsTheRowHiddenAndAHostileAddressStaysInItsPathSegment) {
    gui::TargetInfoPanel* shortId = Show("sip:12345");
    EXPECT_TRUE(shortId->GetPartyId().empty());
    // With no host in the target, the request path takes the domain from the services and "12345"
    // alone as the user.
    ASSERT_TRUE(PumpUntil([&] { return !Requests("/api/contacts/info/").empty(); }, 30s));
    EXPECT_EQ(Requests("/api/contacts/info/lab.dialcraft.test/12345/vcard").size(), 1u)
        << "the vCard is still asked for";
    EXPECT_FALSE(wxWindow::FindWindowByName("staticTextEx", shortId)->IsShown());
    shortId->SetTarget("sip:alice@lab.dialcraft.test");
    EXPECT_TRUE(shortId->GetPartyId().empty()) << "only the first target counts";

    lab.ClearJournal();
    gui::TargetInfoPanel* hostile = Show("<sip:x/../../evil?a=%41#@lab.dialcraft.test>");
    // The id keeps the address as written; the escaping is applied where the request path is
    // built.
    EXPECT_EQ(hostile->GetPartyId(), L"x/../../evil?a=%41#@lab.dialcraft.test");
    ASSERT_TRUE(PumpUntil([&] { return !Requests("/api/contacts/info/").empty(); }, 30s));
    // Gives any further request time to reach the journal, since the loop below checks every entry
    // and not just the vCard's.
    guitest::Pump(500ms);
    for (const Entry& request : lab.JournalEntries()) {
        EXPECT_EQ(request.path.find("/.."), std::string::npos) << request.path;
        EXPECT_EQ(request.path.find("evil?"), std::string::npos) << request.path;
    }
    // Each reserved character is escaped once: "/" becomes %2F, "?" %3F, "=" %3D, "#" %23 and "@"
    // %40. The "%" of "%41" becomes %25, giving %2541, so the server reads back "%41" and not "A".
    EXPECT_EQ(Requests("/api/contacts/info/lab.dialcraft.test/"
                       "x%2F..%2F..%2Fevil%3Fa%3D%2541%23%40lab.dialcraft.test/vcard")
                  .size(),
              1u)
        << lab.Journal();
    EXPECT_FALSE(hostile->IsVcardLoaded());
}

}  // namespace
