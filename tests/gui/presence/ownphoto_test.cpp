// The user's own photo at the left of the standard view's card strip: the picture of the own
// card the lab serves, its details on a click, and the bounded lookups of a card that does not
// come, signed in to the lab and its presence server under Xvfb.
#include <wx/stattext.h>

#include "presence/ownpresencecardfixture.h"
#include "toolkit/staticbitmapex.h"
#include "toolkit/userinfopopup.h"

namespace {

using namespace std::chrono_literals;
using presencetest::OwnPresenceCardTest;

// The colour of the lab's one-pixel picture.
const wxColour kLabPicture(32, 96, 160);

class OwnPhotoTest : public OwnPresenceCardTest {
protected:
    wxColour AvatarCentre() const {
        const wxImage image = strip->GetAvatar()->GetBitmap().ConvertToImage();
        const int x = image.GetWidth() / 2;
        const int y = image.GetHeight() / 2;
        return {image.GetRed(x, y), image.GetGreen(x, y), image.GetBlue(x, y)};
    }
    // The pop-ups of the own card that are open and not on their way out.
    int OpenPopups() const {
        int open = 0;
        for (wxWindow* w : wxTopLevelWindows)
            if (dynamic_cast<gui::UserInfoPopup*>(w) && !w->IsBeingDeleted() && w->IsShown())
                ++open;
        return open;
    }
    // Presses the avatar as its click signal arrives from the mouse.
    void ClickAvatar() {
        wxMouseEvent down(wxEVT_LEFT_DOWN);
        down.SetEventObject(strip->GetAvatar());
        strip->GetAvatar()->GetEventHandler()->ProcessEvent(down);
        wxMouseEvent up(wxEVT_LEFT_UP);
        up.SetEventObject(strip->GetAvatar());
        strip->GetAvatar()->GetEventHandler()->ProcessEvent(up);
        Settle();
    }
    size_t Lookups(const std::string& prefix) { return Journal(prefix).size(); }
    // Lets virtual time pass in steps of the retry interval, serving the answers in between.
    void PassRetries(int steps) {
        for (int i = 0; i < steps; ++i) {
            loop.AdvanceBy(std::chrono::milliseconds(gui::ZiruDerPanel::kLookupRetryMs));
            Settle();
        }
    }
    // The lab publishes the user's own presence naming `card` as the user's card.
    void PublishOwnCard(const std::string& card) {
        lab.Admin("POST", "/_admin/presence/alice",
                  R"({"activity": "available", "card": ")" + card + R"("})");
    }
};

TEST_F(OwnPhotoTest, TheOwnCardsPictureShowsWhileSignedInAndItsDetailsOnAClick) {
    const wxColour unknown = AvatarCentre();
    ASSERT_NE(unknown, kLabPicture);
    ClickAvatar();
    EXPECT_EQ(OpenPopups(), 0) << "no card before sign-in";

    ASSERT_NO_FATAL_FAILURE(SignIn(""));
    ASSERT_TRUE(Wait([&] { return AvatarCentre() == kLabPicture; }))
        << AvatarCentre().GetAsString().ToStdString();

    ClickAvatar();
    ASSERT_TRUE(Wait([&] { return strip->GetUserInfoPopup() != nullptr; }));
    gui::UserInfoPopup* first = strip->GetUserInfoPopup();
    bool named = false;
    std::function<void(wxWindow*)> walk = [&](wxWindow* w) {
        if (auto* text = dynamic_cast<wxStaticText*>(w))
            named = named || text->GetLabel().Contains("Alice Archer");
        for (wxWindow* child : w->GetChildren()) walk(child);
    };
    walk(first);
    EXPECT_TRUE(named) << "the pop-up shows the own card";
    Shot("own-photo.png");

    // A second click replaces the pop-up.
    ClickAvatar();
    ASSERT_TRUE(Wait([&] { return OpenPopups() == 1 && strip->GetUserInfoPopup() != nullptr; }));

    ASSERT_TRUE(SignOutAndAwait());
    ASSERT_TRUE(Wait([&] { return AvatarCentre() == unknown; }));
    Wait([&] { return OpenPopups() == 0; }, 50);
    if (strip->GetUserInfoPopup() != nullptr) strip->GetUserInfoPopup()->Destroy();
    Settle();
    ClickAvatar();
    EXPECT_EQ(strip->GetUserInfoPopup(), nullptr) << "no card after sign-out";
}

TEST_F(OwnPhotoTest, ACardThatDoesNotComeIsAskedForABoundedNumberOfTimesUntilTheCardChanges) {
    lab.ArmFault(R"({"path": "/dialcraft/getvcard", "status": 404})");
    lab.ArmFault(R"({"path": "/dialcraft/card/", "status": 404})");
    ASSERT_NO_FATAL_FAILURE(SignIn(""));
    // The sign-in's own lookups run out first.
    PassRetries(gui::ZiruDerPanel::kMaxLookupRetries + 2);
    const wxColour unknown = AvatarCentre();
    ASSERT_NE(unknown, kLabPicture);

    // A new own card starts the lookups over, at the card's own address.
    lab.ClearJournal();
    const std::string card = orlisk::ToNarrowString(lab.BaseUrlW()) + "/dialcraft/card/alice";
    PublishOwnCard(card);
    ASSERT_TRUE(Wait([&] { return Lookups("/dialcraft/card/alice") == 1; }))
        << presence.Process().LogTail();
    PassRetries(gui::ZiruDerPanel::kMaxLookupRetries + 3);
    EXPECT_EQ(Lookups("/dialcraft/card/alice"), size_t{gui::ZiruDerPanel::kMaxLookupRetries + 1});
    EXPECT_EQ(Lookups("/dialcraft/getvcard"), 0u);
    ClickAvatar();
    EXPECT_EQ(strip->GetUserInfoPopup(), nullptr) << "no pop-up without a card";

    // Once they ran out, a server that answers again is not polled...
    lab.Admin("DELETE", "/_admin/faults");
    PassRetries(3);
    EXPECT_EQ(Lookups("/dialcraft/card/alice"), size_t{gui::ZiruDerPanel::kMaxLookupRetries + 1});
    EXPECT_EQ(AvatarCentre(), unknown);

    // ...until the own card changes again.
    PublishOwnCard(card + "?v=2");
    ASSERT_TRUE(Wait([&] { return AvatarCentre() == kLabPicture; }))
        << presence.Process().LogTail();
}

}  // namespace
