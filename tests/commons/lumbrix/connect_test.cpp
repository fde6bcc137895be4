#include "lumbrix/connect.h"

#include <glib.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "commons/lumbrix/pumpuntil.h"
#include "mailapplication.h"
#include "mailcontactitem.h"
#include "platform/com/inprocessobjecttable.h"
#include "support/tempdir.h"
#include "support/temphome.h"

namespace {

using lumbrixtest::PumpUntil;

using Explorer = com::ComPtr<mailhost::MailExplorer>;
using Inspector = com::ComPtr<mailhost::MailInspector>;

constexpr const wchar_t* kNoContact = L"Call: <select a Contact>";

mailhost::MailItem Contact(const std::wstring& fullName, const std::wstring& mobile) {
    return {true,
            {{L"EntryID", fullName},
             {L"FullName", fullName},
             {L"FileAs", fullName},
             {L"MobileTelephoneNumber", mobile}}};
}

// The add-in connected to the mail client's object model in this process, with a contacts
// folder of three people and a distribution list.
class ConnectTest : public testing::Test {
protected:
    ConnectTest() {
        store_ = std::make_shared<const mailhost::MailStore>(std::vector<mailhost::MailItem>{
            Contact(L"Anna Berg", L"070-1111111"),
            Contact(L"Bo Ek", L"070-2222222"),
            Contact(L"Cecilia Lund", L"070-3333333"),
            {false, {{L"EntryID", L"team"}, {L"DLName", L"Team"}}}});
        application_ =
            com::ComPtr<mailhost::MailApplication>(new mailhost::MailApplication(store_));
        connect_ = com::ComPtr<lumbrix::Connect>(new lumbrix::Connect(app_));
    }
    ~ConnectTest() override {
        connect_->OnDisconnection(1);
        connect_.Reset();
    }

    com::HRESULT ConnectNow(int mode) {
        return connect_->OnConnection(static_cast<com::IOutlookApplication*>(application_.Get()),
                                      mode, nullptr);
    }
    // The caption of the add-in's numbers pop-up in `explorer`, once its bar is there.
    template <typename Window>
    static std::wstring NumbersCaption(const Window& window) {
        const auto bars = window->Bars().Bars();
        if (bars.size() != 1 || bars[0]->Controls().size() != 3) return L"";
        return bars[0]->Controls()[1]->Property(L"Caption");
    }
    static bool HasBar(const Explorer& explorer) { return !NumbersCaption(explorer).empty(); }
    std::vector<com::ComPtr<com::IUnknown>> Items(const std::vector<std::wstring>& names) {
        std::vector<com::ComPtr<com::IUnknown>> items;
        for (const auto& name : names) items.push_back(*application_->FindItem(name));
        return items;
    }

    testsupport::TempHome home_;
    testsupport::TempDir module_;
    lumbrix::App app_{module_.Path(), std::make_shared<com::InProcessObjectTable>()};
    std::shared_ptr<const mailhost::MailStore> store_;
    com::ComPtr<mailhost::MailApplication> application_;
    com::ComPtr<lumbrix::Connect> connect_;
};

TEST_F(ConnectTest, EveryMainWindowGetsItsBarWhenTheMailClientIsReady) {
    const Explorer first = application_->Explorers().Open(L"Contacts");
    // At the mail client's start the windows wait for start-up to complete.
    ASSERT_EQ(ConnectNow(com::IDTExtensibility2::kConnectAtStartup), com::S_OK);
    EXPECT_EQ(connect_->HandlerCount(), 0u);
    ASSERT_EQ(connect_->OnStartupComplete(), com::S_OK);
    EXPECT_EQ(connect_->HandlerCount(), 1u);
    ASSERT_TRUE(PumpUntil([&] { return HasBar(first); }));
    const auto bar = first->Bars().Bars().at(0);
    EXPECT_EQ(bar->Property(L"Name"), L"Dialcraft+ Developer Build");
    EXPECT_EQ(bar->Property(L"Position"), L"1");

    const Explorer second = application_->Explorers().Open(L"Inbox");
    EXPECT_EQ(connect_->HandlerCount(), 2u);
    ASSERT_TRUE(PumpUntil([&] { return HasBar(second); }));

    // A closed window takes its handler and bar along.
    ASSERT_TRUE(application_->Explorers().Close(1));
    EXPECT_EQ(connect_->HandlerCount(), 1u);
    EXPECT_TRUE(first->Bars().Bars().empty());

    // Connecting twice is refused; disconnecting closes what is left, and a later connection
    // (not at start-up) serves the open windows at once.
    EXPECT_EQ(ConnectNow(0), com::E_FAIL);
    ASSERT_EQ(connect_->OnDisconnection(0), com::S_OK);
    EXPECT_EQ(connect_->HandlerCount(), 0u);
    EXPECT_TRUE(second->Bars().Bars().empty());
    ASSERT_EQ(ConnectNow(0), com::S_OK);
    EXPECT_EQ(connect_->HandlerCount(), 1u);
    EXPECT_TRUE(PumpUntil([&] { return HasBar(second); }));
}

TEST_F(ConnectTest, AWindowClosedBeforeItsBarCameLeavesNoBar) {
    ASSERT_EQ(ConnectNow(0), com::S_OK);
    const Explorer explorer = application_->Explorers().Open(L"Contacts");
    ASSERT_TRUE(application_->Explorers().Close(1));
    EXPECT_EQ(connect_->HandlerCount(), 0u);
    bool past = false;
    g_timeout_add(
        100,
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &past);
    ASSERT_TRUE(PumpUntil([&] { return past; }));
    EXPECT_TRUE(explorer->Bars().Bars().empty());
}

TEST_F(ConnectTest, TheBarShowsTheLastSelectedContact) {
    ASSERT_EQ(ConnectNow(0), com::S_OK);
    const Explorer explorer = application_->Explorers().Open(L"Contacts");
    ASSERT_TRUE(PumpUntil([&] { return HasBar(explorer); }));
    const struct {
        const char* name;
        std::wstring folder;
        std::vector<std::wstring> selected;
        std::wstring caption;
    } cases[] = {
        {"one contact", L"Contacts", {L"Anna Berg"}, L"Call: \"Anna Berg\""},
        {"the last of three",
         L"Contacts",
         {L"Bo Ek", L"Cecilia Lund", L"Anna Berg"},
         L"Call: \"Anna Berg\""},
        {"a list last", L"Contacts", {L"Anna Berg", L"Team"}, kNoContact},
        {"nothing", L"Contacts", {}, kNoContact},
        {"a contact again", L"Contacts", {L"Cecilia Lund"}, L"Call: \"Cecilia Lund\""},
        {"the outgoing folder", L"Outbox", {L"Bo Ek"}, kNoContact},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        explorer->ShowFolder(c.folder);
        explorer->Select(Items(c.selected));
        EXPECT_EQ(NumbersCaption(explorer), c.caption);
    }
    explorer->ShowFolder(L"Contacts");
    explorer->Select(Items({L"Bo Ek"}));
    const auto buttons = explorer->Bars().Bars().at(0)->Controls()[1]->Children();
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0]->Property(L"Caption"), L"070-2222222");
}

TEST_F(ConnectTest, AContactWindowShowsItsContactAndFollowsItsEdits) {
    ASSERT_EQ(ConnectNow(0), com::S_OK);
    // Windows of other items get no bar.
    const Inspector list = application_->Inspectors().Open(*application_->FindItem(L"Team"));
    EXPECT_EQ(connect_->HandlerCount(), 0u);
    EXPECT_TRUE(list->Bars().Bars().empty());

    const Inspector anna = application_->Inspectors().Open(*application_->FindItem(L"Anna Berg"));
    EXPECT_EQ(connect_->HandlerCount(), 1u);
    // The bar is there at once, named after the program and docked on top.
    ASSERT_EQ(anna->Bars().Bars().size(), 1u);
    EXPECT_EQ(anna->Bars().Bars()[0]->Property(L"Name"), L"Dialcraft+ Developer Build");
    EXPECT_EQ(anna->Bars().Bars()[0]->Property(L"Position"), L"1");
    EXPECT_EQ(NumbersCaption(anna), L"Call: \"Anna Berg\"");
    const auto numbers = [&] {
        std::vector<std::wstring> captions;
        for (const auto& button : anna->Bars().Bars().at(0)->Controls()[1]->Children())
            captions.push_back(button->Property(L"Caption"));
        return captions;
    };
    EXPECT_EQ(numbers(), std::vector<std::wstring>{L"070-1111111"});

    com::ComPtr<com::IOutlookContactItem> item;
    ASSERT_EQ(anna->Item().As(&item), com::S_OK);
    auto* edited = static_cast<mailhost::MailContactItem*>(item.Get());
    edited->SetProperty(L"MobileTelephoneNumber", L"070-9999999");
    EXPECT_EQ(numbers(), std::vector<std::wstring>{L"070-9999999"});
    edited->SetProperty(L"BusinessTelephoneNumber", L"08-1234567");
    EXPECT_EQ(numbers().size(), 2u);

    // Closing the window takes its handler and bar along; the edits no longer reach it.
    ASSERT_TRUE(application_->Inspectors().Close(2));
    EXPECT_EQ(connect_->HandlerCount(), 0u);
    EXPECT_TRUE(anna->Bars().Bars().empty());
    edited->SetProperty(L"MobileTelephoneNumber", L"070-0000000");
    EXPECT_TRUE(anna->Bars().Bars().empty());
}

TEST_F(ConnectTest, DisconnectingClosesEveryWindowsBarAndAReconnectionHearsNewWindows) {
    ASSERT_EQ(ConnectNow(0), com::S_OK);
    const Explorer explorer = application_->Explorers().Open(L"Contacts");
    ASSERT_TRUE(PumpUntil([&] { return HasBar(explorer); }));
    const Inspector bo = application_->Inspectors().Open(*application_->FindItem(L"Bo Ek"));
    const Inspector cecilia =
        application_->Inspectors().Open(*application_->FindItem(L"Cecilia Lund"));
    EXPECT_EQ(connect_->HandlerCount(), 3u);

    ASSERT_EQ(connect_->OnDisconnection(0), com::S_OK);
    EXPECT_EQ(connect_->HandlerCount(), 0u);
    for (const auto& inspector : {bo, cecilia}) EXPECT_TRUE(inspector->Bars().Bars().empty());
    EXPECT_TRUE(explorer->Bars().Bars().empty());
    // Unheard while disconnected.
    application_->Inspectors().Open(*application_->FindItem(L"Anna Berg"));
    EXPECT_EQ(connect_->HandlerCount(), 0u);

    ASSERT_EQ(ConnectNow(0), com::S_OK);
    const Inspector again = application_->Inspectors().Open(*application_->FindItem(L"Bo Ek"));
    EXPECT_EQ(NumbersCaption(again), L"Call: \"Bo Ek\"");
    EXPECT_EQ(connect_->HandlerCount(), 2u);
}

}  // namespace
