#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <wx/animate.h>
#include <wx/image.h>
#include <wx/statbmp.h>
#include <wx/stattext.h>

#include "engine/core/contact.h"
#include "engine/core/contactinfo.h"
#include "kit/frametest.h"
#include "kit/simplelist.h"
#include "toolkit/abstractpanel.h"
#include "toolkit/animationctrl.h"
#include "toolkit/bitmapbutton.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/bitmapdropdownbutton.h"
#include "toolkit/bitmapgauge.h"
#include "toolkit/borderbox.h"
#include "toolkit/emptypanel.h"
#include "toolkit/focusablebutton.h"
#include "toolkit/framedphoto.h"
#include "toolkit/guiservices.h"
#include "toolkit/icheckbox.h"
#include "toolkit/iradiobutton.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/linkbutton.h"
#include "toolkit/messagedialog.h"
#include "toolkit/notificationwindow.h"
#include "toolkit/outbar.h"
#include "toolkit/outbaritem.h"
#include "toolkit/pairedtextctrl.h"
#include "toolkit/pairedtextctrlheader.h"
#include "toolkit/splitterwindow.h"
#include "toolkit/staticbitmap.h"
#include "toolkit/staticbitmapex.h"
#include "toolkit/statictext.h"
#include "toolkit/statictextex.h"
#include "toolkit/statictextex2.h"
#include "toolkit/textctrlex.h"
#include "toolkit/texteditcontrol.h"
#include "toolkit/tileablebitmap.h"
#include "toolkit/timepickerctrlex.h"
#include "toolkit/userinfopopup.h"

namespace {

using guitest::FrameTest;

// The contact the user information pop-up shows.
class GalleryContact : public mdl::Contact {
public:
    GalleryContact() : mdl::Contact(nullptr, mdl::RemoteId()) {
        info.givenName = L"Ann";
        info.familyName = L"Smith";
        info.workNumbers.push_back({L"+41 44 555 01 00", L""});
        info.mobileNumbers.push_back({L"+41 79 555 01 23", L""});
        info.company = L"Example Ltd";
    }
    mdl::ContactInfo* GetContactInfo(ContactInfoLevel) override { return &info; }
    mdl::ContactInfo info;
};

const wxBitmap& Image(const std::wstring& name) {
    return gui::GetResourceLoader().GetBitmap(name, wxBITMAP_TYPE_PNG);
}

// Every control of the toolkit in each of its states, on one screen, written as a PNG below the
// build folder ("tests/gui/artefacts/toolkit-gallery.png") for anyone to look at.
class Gallery : public FrameTest {
protected:
    wxBoxSizer* Row(const wxString& title) {
        auto* row = new wxBoxSizer(wxHORIZONTAL);
        auto* caption = new wxStaticText(panel, wxID_ANY, title);
        caption->SetMinSize(wxSize(150, -1));
        row->Add(caption, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 8);
        sizer->Add(row, 0, wxALL, 3);
        return row;
    }
    template <typename Control>
    Control* Put(wxBoxSizer* row, Control* control) {
        row->Add(control, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 10);
        return control;
    }
};

TEST_F(Gallery, ShowsEveryControlInEachStateAndWritesAScreenshot) {
    frame->SetSize(wxSize(1000, 740));
    frame->SetPosition(wxPoint(0, 0));
    panel->SetBackgroundColour(wxColour(0xf6, 0xf8, 0xfa));

    wxBoxSizer* links = Row("Link buttons");
    Put(links, new gui::LinkButton(panel, "Normal link"));
    Put(links, new gui::LinkButton(panel, "Disabled link"))->Disable();
    Put(links, new gui::LinkButton(panel, "Plain link"))->SetPlain(true);
    auto* cut = Put(links, new gui::LinkButton(panel, "A link too long for its room"));
    cut->SetMinSize(wxSize(110, -1));

    wxBoxSizer* states = Row("Bitmap button states");
    for (const wchar_t* state : {L"_n", L"_o", L"_p", L"_f", L"_d"})
        Put(states, new wxBitmapButtonEx(panel, wxID_ANY,
                                         Image(std::wstring(L"favorite") + state + L".png"),
                                         wxDefaultPosition, wxDefaultSize, wxBORDER_NONE));
    auto* defaulted =
        Put(states, new wxBitmapButtonEx(panel, wxID_ANY, Image(L"transfer_n.png"),
                                         wxDefaultPosition, wxDefaultSize, wxBORDER_NONE));
    defaulted->SetDefaultBitmap(Image(L"transfer_f.png"));
    defaulted->SetDefault(true);
    Put(states, new gui::BitmapButton(panel, Image(L"ziruder_close_n.png")));
    Put(states, new gui::FocusableButton(panel, wxID_ANY, "Focusable button"));
    auto* dropdown =
        Put(states, new wxBitmapDropdownButton(panel, wxID_ANY, Image(L"transfer_n.png"),
                                               Image(L"dropdown_arrow_n.png"), {}));
    dropdown->SetBitmapsHover(Image(L"transfer_o.png"), Image(L"dropdown_arrow_o.png"));

    wxBoxSizer* choices = Row("Check and radio");
    gui::ICheckBox* checked = Put(choices, gui::ICheckBox::Create(panel, wxID_ANY, "Checked"));
    checked->SetValue(true);
    Put(choices, gui::ICheckBox::Create(panel, wxID_ANY, "Unchecked"));
    Put(choices, gui::IRadioButton::Create(panel, wxID_ANY, ""))->SetValue(true);
    Put(choices, gui::IRadioButton::Create(panel, wxID_ANY, ""));

    wxBoxSizer* statics = Row("Static controls");
    Put(statics, new wxStaticBitmapEx(panel, wxID_ANY, Image(L"favorite_n.png")));
    auto* disabledPicture =
        Put(statics, new wxStaticBitmapEx(panel, wxID_ANY, Image(L"favorite_n.png")));
    disabledPicture->SetDisabledBitmap(Image(L"favorite_d.png"));
    disabledPicture->SetDisabled(true);
    Put(statics, new wxStaticTextEx(panel, wxID_ANY, "Painted label"));
    auto* cutLabel = Put(statics, new wxStaticTextEx(panel, wxID_ANY, "A label cut to its width"));
    cutLabel->SetMinSize(wxSize(100, -1));
    auto* highlighted = Put(statics, new wxStaticTextEx(panel, wxID_ANY, "Highlighted match"));
    highlighted->SetHighlight(true, 0, 10, true);
    Put(statics, new wxStaticTextEx2(panel, wxID_ANY, "selectable text"));
    Put(statics, new orlisk::StaticText(panel, wxID_ANY, "Click-through label"));
    Put(statics, new orlisk::StaticBitmap(panel, wxID_ANY, Image(L"favorite_o.png")));

    wxBoxSizer* paired = Row("Paired fields");
    auto* header = Put(paired, new wxPairedTextCtrlHeader(panel, wxID_ANY, "mobile"));
    auto* value = Put(paired, new wxPairedTextCtrl(panel, wxID_ANY, "+41 79 555 01 23"));
    wxPairedTextCtrlBase::Pair(header, value);
    auto* header2 = Put(paired, new wxPairedTextCtrlHeader(panel, wxID_ANY, "work (hover)"));
    auto* value2 = Put(paired, new wxPairedTextCtrl(panel, wxID_ANY, "sip:bob@example.com"));
    wxPairedTextCtrlBase::Pair(header2, value2);
    header2->ShowHighlighted();
    value2->ShowHighlighted();

    wxBoxSizer* texts = Row("Text controls");
    Put(texts, new gui::TextCtrlEx(panel, wxID_ANY, "", wxDefaultPosition, wxSize(180, -1), 0,
                                   wxDefaultValidator, "search", "Search or dial"));
    Put(texts, new gui::TextCtrlEx(panel, wxID_ANY, "alice@example.com", wxDefaultPosition,
                                   wxSize(180, -1), 0, wxDefaultValidator, "search", "hint"));
    Put(texts, new gui::TextEditControl(panel, Image(L"edit-hover.png"), wxID_ANY, "",
                                        wxDefaultPosition, wxSize(140, 26)));
    Put(texts, new gui::TextEditControl(panel, Image(L"edit-hover.png"), wxID_ANY, "A note",
                                        wxDefaultPosition, wxSize(140, 26)));

    wxBoxSizer* pickers = Row("Gauge, box, time");
    for (int value : {0, 9, 18}) {
        auto* gauge =
            Put(pickers, new wxBitmapGauge(panel, wxID_ANY, 18, Image(L"antenna_layer1.png"),
                                           Image(L"antenna_layer2.png")));
        gauge->SetValue(value);
    }
    auto* framed = new wxStaticBoxSizer(new gui::BorderBox(panel, wxID_ANY), wxHORIZONTAL);
    framed->Add(new wxStaticText(framed->GetStaticBox(), wxID_ANY, "In a border box"), 0, wxALL, 4);
    pickers->Add(framed, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 10);
    Put(pickers, new wxTimePickerCtrlEx(panel, wxID_ANY))
        ->SetTime(wxDateTime(1, wxDateTime::Jan, 2026, 19, 5));
    auto* bar = Put(pickers, new wxOutBar(panel, wxID_ANY));
    bar->SetMinSize(wxSize(80, 146));
    for (const wchar_t* page : {L"General", L"Audio"})
        bar->AddItem(new wxOutBarItem(bar, wxID_ANY, wxDefaultPosition, wxSize(70, 70),
                                      Image(L"transfer_n.png"), page));

    wxBoxSizer* drawing = Row("Drawing pieces");
    wxImage photo(120, 80);
    photo.SetRGB(wxRect(0, 0, 120, 80), 0x8a, 0xb4, 0xd8);
    photo.SetRGB(wxRect(40, 15, 40, 50), 0xf2, 0xc9, 0x4c);
    Put(drawing, new wxStaticBitmap(panel, wxID_ANY, gui::CreateFramedPhoto(photo, 48, 48)));
    Put(drawing, gui::GetResourceLoader().CreateAnimationCtrl(panel, wxID_ANY, L"busy.gif",
                                                              wxANIMATION_TYPE_GIF))
        ->Play();
    for (const wchar_t* icon : {L"StatusOnline.ico", L"StatusAway.ico", L"StatusBusy.ico",
                                L"StatusOffline.ico", L"App.ico"})
        Put(drawing,
            new wxStaticBitmap(panel, wxID_ANY,
                               gui::GetResourceLoader().GetIcon(icon, wxBITMAP_TYPE_ICO, 32, 32)));
    auto* band = new wxTileableBitmap(panel, wxID_ANY, &Image(L"band.png"));
    sizer->Add(band, 0, wxEXPAND | wxALL, 3);

    auto* splitter = new gui::SplitterWindow(panel, 200, L"Gallery");
    splitter->SetMinSize(wxSize(-1, 90));
    for (gui::AbstractPanel* side : {splitter->GetLeftPanel(), splitter->GetRightPanel()}) {
        side->SetBackgroundColour(side == splitter->GetLeftPanel() ? wxColour(0xe8, 0xed, 0xf2)
                                                                   : wxColour(0xff, 0xff, 0xff));
        side->AddToMainSizer(
            new wxStaticText(
                side, wxID_ANY,
                side == splitter->GetLeftPanel() ? "Left pane of the splitter" : "Right pane"),
            wxSizerFlags().Border(wxALL, 8));
    }
    sizer->Add(splitter, 1, wxEXPAND | wxALL, 3);

    auto* lists = Row("List windows");
    auto* calls = Put(lists, new guitest::SimpleList(panel, wxID_ANY, wxDefaultPosition,
                                                     wxSize(280, 100), wxBORDER_SIMPLE));
    std::vector<gui::ListItem*> rows;
    for (const char* label : {"Alice (current)", "Bob (focused)", "Carol"})
        rows.push_back(new guitest::LabelRow(calls, label));
    calls->AddItems(rows);
    auto* empty = Put(lists, new guitest::SimpleList(panel, wxID_ANY, wxDefaultPosition,
                                                     wxSize(200, 100), wxBORDER_SIMPLE));
    empty->SetEmptyText(L"No calls");
    auto* opener = Put(lists, new wxStaticText(panel, wxID_ANY, "Pop-up opener"));
    ShowFrame();
    calls->SetCurrentItem(rows[0]);
    rows[1]->SetFocus();

    auto* notice = new NotificationWindow(frame, wxID_ANY, "A notice slides in at the main window",
                                          wxPoint(1010, 20));
    notice->Popup(wxSHOW_EFFECT_SLIDE_TO_BOTTOM);
    auto* box =
        new MessageDialog(frame, "Dialcraft", "Exit application?", wxYES | wxNO, wxART_QUESTION);
    box->Move(wxPoint(1010, 120));
    guitest::WaitShown(box);
    GalleryContact contact;
    bool popupOpen = true;
    auto* popup =
        new gui::UserInfoPopup(opener, wxID_ANY, &contact, [&popupOpen] { popupOpen = false; });
    guitest::WaitShown(popup);
    guitest::AwaitPainted();

    // Written under a private name first, so a reader never sees half a file.
    const std::filesystem::path shot = guitest::ArtefactFolder() / "toolkit-gallery.png";
    const std::filesystem::path partial =
        guitest::ArtefactFolder() / ("toolkit-gallery-" + std::to_string(getpid()) + ".png");
    ASSERT_TRUE(guitest::GuiEnvironment::Get().Screenshot(partial));
    std::filesystem::rename(partial, shot);
    EXPECT_GT(std::filesystem::file_size(shot), 20000u);
    wxImage written;
    ASSERT_TRUE(written.LoadFile(shot.string(), wxBITMAP_TYPE_PNG));
    EXPECT_EQ(written.GetSize(), wxSize(1280, 800));
    notice->Destroy();
    box->Destroy();
    if (popupOpen) popup->Destroy();
}

}  // namespace
