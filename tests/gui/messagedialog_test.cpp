/*
 * Drives the modeless message box and the window placement helper with real clicks and keys on
 * shown windows. The fixture's Ask opens a box and logs its accepted, rejected and closed signals
 * in `answers`, so a test can compare both which signals came and in what order. A box destroys
 * itself from the event loop after it is answered, so the tests pump until it has gone before they
 * read the log. The last two tests need no message box: they check that placed windows stay within
 * the display's work area.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <wx/button.h>
#include <wx/dialog.h>
#include <wx/display.h>
#include <wx/panel.h>
#include <wx/sizer.h>

#include "kit/frametest.h"
#include "toolkit/centreonactivedisplay.h"
#include "toolkit/messagedialog.h"

namespace {

using guitest::FrameTest;
using guitest::PumpUntil;

class MessageDialogTest : public FrameTest {
protected:
    // The signals are connected before the wait, which already runs the event loop, so an early
    // answer would still be logged. The box is not deleted by the caller.
    MessageDialog* Ask(long style) {
        auto* box =
            new MessageDialog(frame, "Dialcraft", "Exit application?", style, wxART_QUESTION);
        box->accepted.connect([this] { answers.push_back("accepted"); });
        box->rejected.connect([this] { answers.push_back("rejected"); });
        box->closed.connect([this] { answers.push_back("closed"); });
        guitest::WaitShown(box);
        return box;
    }
    // Looks the pointer up among the live top-level windows without dereferencing it, so it may be
    // asked about a box that is already destroyed.
    static bool Exists(wxWindow* window) { return wxTopLevelWindows.Find(window) != nullptr; }
    std::vector<std::string> Buttons(MessageDialog* box) {
        std::vector<std::pair<int, std::string>> found;
        for (wxWindow* child : box->GetChildren())
            if (auto* button = dynamic_cast<wxButton*>(child))
                found.emplace_back(button->GetPosition().x, button->GetLabel().utf8_string());
        // Child order is creation order, not screen order. Sorting the pairs by x gives the labels
        // from left to right: Yes at 200 and No at 100 come out as No, Yes.
        std::sort(found.begin(), found.end());
        std::vector<std::string> labels;
        for (const auto& [x, label] : found) labels.push_back(label);
        return labels;
    }

    std::vector<std::string> answers;
};

struct AnswerCase {
    long style;
    std::vector<std::string> buttons;  // left to right, GTK's order
    int clicked;
    std::vector<std::string> answers;
};

TEST_F(MessageDialogTest, EachButtonAnswersOnceAndDestroysTheBox) {
    ShowFrame();
    const AnswerCase cases[] = {
        {wxYES | wxNO, {"&No", "&Yes"}, wxID_YES, {"accepted", "closed"}},
        {wxYES | wxNO, {"&No", "&Yes"}, wxID_NO, {"rejected", "closed"}},
        {wxOK, {"&OK"}, wxID_OK, {"accepted", "closed"}},
        {wxOK | wxCANCEL, {"&Cancel", "&OK"}, wxID_CANCEL, {"rejected", "closed"}},
    };
    for (const AnswerCase& c : cases) {
        // The log is shared by the cases, so it must be emptied before each box or the earlier
        // answers would count again.
        answers.clear();
        MessageDialog* box = Ask(c.style);
        EXPECT_EQ(box->GetName(), "dialog");
        EXPECT_TRUE(box->HasFlag(wxSTAY_ON_TOP));
        EXPECT_FALSE(box->IsModal());
        EXPECT_EQ(Buttons(box), c.buttons) << c.style;
        ClickOn(box->FindWindow(c.clicked));
        EXPECT_TRUE(PumpUntil([&] { return !Exists(box); })) << c.style;
        EXPECT_EQ(answers, c.answers) << c.style;
    }
}

TEST_F(MessageDialogTest, EscapeAnswersWithCancelElseOkElseNo) {
    ShowFrame();
    const std::pair<long, std::vector<std::string>> cases[] = {
        {wxOK | wxCANCEL, {"rejected", "closed"}},
        {wxOK, {"accepted", "closed"}},
        {wxYES | wxNO, {"rejected", "closed"}},  // never left hidden without an answer
    };
    for (const auto& [style, expected] : cases) {
        answers.clear();
        MessageDialog* box = Ask(style);
        // The key goes to the focused window, so the box is raised and focused, and the events
        // settle, before Escape is sent.
        box->Raise();
        box->SetFocus();
        guitest::Settle();
        Key(WXK_ESCAPE);
        EXPECT_TRUE(PumpUntil([&] { return !Exists(box); })) << style;
        EXPECT_EQ(answers, expected) << style;
    }
}

TEST_F(MessageDialogTest, ShowsTheMessageOnOneLineInTheSkinColour) {
    // Set before the box is made, so that it is built with this colour. The hex pairs A0, 10 and
    // 90 are the three channels compared below.
    SetSkinColour(L"message-dialog-text", L"#A01090");
    ShowFrame();
    MessageDialog* box = Ask(wxOK);
    wxWindow* text = box->FindWindow("staticText");
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(text->GetId(), wxID_STATIC);
    EXPECT_EQ(text->GetForegroundColour(), wxColour(0xA0, 0x10, 0x90));
    // A message wrapped onto a second line would be at least two character heights tall, so
    // staying below that shows a single line.
    EXPECT_LT(text->GetSize().y, 2 * text->GetCharHeight());
    ASSERT_NE(box->FindWindow("staticBitmap"), nullptr);
    box->Close();
    EXPECT_TRUE(PumpUntil([&] { return !Exists(box); }));
}

TEST_F(MessageDialogTest, PlacesAWindowOverItsParentAndInsideTheWorkArea) {
    ShowFrame();
    const wxRect work = wxDisplay(0u).GetClientArea();
    const wxRect parent = frame->GetScreenRect();
    auto* child = new wxFrame(frame, wxID_ANY, "child", wxDefaultPosition, wxSize(300, 200));
    gui::CentreOnActiveDisplay(child);
    // The centres must coincide. With a parent at x 100 and 800 wide and a child 300 wide, the
    // expected x is 100 + 400 - 150 = 350.
    EXPECT_EQ(child->GetPosition(), wxPoint(parent.x + parent.width / 2 - child->GetSize().x / 2,
                                            parent.y + parent.height / 2 - child->GetSize().y / 2));
    // Larger than the screen: shrunk to the work area and placed inside it.
    auto* wide = new wxFrame(nullptr, wxID_ANY, "wide", wxDefaultPosition, wxSize(3000, 100));
    gui::CentreOnActiveDisplay(wide);
    EXPECT_TRUE(work.Contains(wide->GetRect()))
        << "at " << wide->GetRect().x << "," << wide->GetRect().y << " " << wide->GetRect().width;
    child->Destroy();
    wide->Destroy();
}

TEST_F(MessageDialogTest, ADialogTallerThanTheScreenScrollsAndKeepsItsButtonsInReach) {
    ShowFrame();
    const wxRect work = wxDisplay(0u).GetClientArea();
    auto* dialog = new wxDialog(frame, wxID_ANY, "tall");
    auto* column = new wxBoxSizer(wxVERTICAL);
    auto* content = new wxPanel(dialog, wxID_ANY);
    // Twice the work area's height cannot fit on any display size: on 700 pixels the content asks
    // for 1400, so the dialog has to scroll.
    content->SetMinSize(wxSize(300, work.height * 2));
    column->Add(content, 1, wxEXPAND);
    column->Add(dialog->CreateStdDialogButtonSizer(wxOK | wxCANCEL), 0, wxEXPAND | wxALL, 5);
    dialog->SetSizerAndFit(column);
    gui::CentreOnActiveDisplay(dialog);
    dialog->Show();
    guitest::WaitShown(dialog);
    EXPECT_TRUE(work.Contains(dialog->GetScreenRect()));
    for (int id : {wxID_OK, wxID_CANCEL}) {
        wxWindow* button = dialog->FindWindow(id);
        ASSERT_NE(button, nullptr);
        EXPECT_TRUE(work.Contains(button->GetScreenRect())) << id;
    }
    // The content was created as a direct child of the dialog, so a different parent now shows
    // that the placement moved it into another window.
    EXPECT_NE(content->GetParent(), dialog) << "the content is not in a scrolled area";
    dialog->Destroy();
}

}  // namespace
