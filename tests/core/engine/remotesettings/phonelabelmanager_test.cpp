/*
 * Fetches phone labels over HTTPS from a lab server and checks what a label manager hands out and
 * what it leaves in the settings store. A manager keeps the labels it started with; a good reply
 * goes into the store and is seen by managers created later. The tests therefore create a new
 * manager whenever they want to see what is stored. The fixture seeds the server address, the
 * account's domain and the ticket before any manager exists, and its fetch helper drives the event
 * loop until the reply arrives.
 */
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "engine/account/accountapiaccess.h"
#include "engine/core/iphonelabel.h"
#include "engine/remotesettings/phonelabelmanager.h"
#include "engine/remotesettings/remotesettings.h"
#include "support/fakeuseraccount.h"
#include "support/labhttps.h"
#include "support/memorysettingsmanager.h"
#include "support/scriptedticketmanager.h"

namespace {

using mdl::labels::IPhoneLabelManager;
using mdl::labels::PhoneLabelManager;

// Key under which the scripted ticket manager holds the ticket; requests then carry it as t=CT.
constexpr int kLabelTicketArea = 3;

// Flattens labels to value=name strings in their given order, so one vector comparison checks
// texts, order and count together; HOME with the name Home becomes HOME=Home.
std::vector<std::wstring> Texts(const IPhoneLabelManager::Labels& labels) {
    std::vector<std::wstring> texts;
    for (const auto& label : labels) texts.push_back(label->GetValue() + L"=" + label->GetName());
    return texts;
}

// alice's phone labels against the lab, with a CONTACT ticket; each manager stands for one
// account object on the same settings store.
struct PhoneLabelManagerTest : ::testing::Test, testsupport::LabHttps {
    // The declaration order matters: the account is built from the settings and the API access
    // from the account, so each must come after what it uses.
    testsupport::MemorySettingsManager settings;
    testsupport::FakeUserAccount account{http, settings};
    testsupport::ScriptedTicketManager tickets;
    std::shared_ptr<mdl::AccountApiAccess> access =
        std::make_shared<mdl::AccountApiAccess>(account);

    PhoneLabelManagerTest() {
        settings.Seed(L"/server/address", lab.BaseUrlW());
        // The smallest document that gives the account a user and a domain; the fetch test expects
        // that domain at the end of the request path.
        account.SetRemoteSettings(std::make_shared<mdl::RemoteSettings>(
            "<user-info><user-settings><user-id>alice</user-id></user-settings>"
            "<sip-server-settings><domain>" +
            lab.Domain() + "</domain></sip-server-settings></user-info>"));
        tickets.server = lab.BaseUrlW();
        // The lab must know the same token that the next lines give to the scripted manager.
        lab.Admin("POST", "/_admin/tickets", R"({"token": "CT", "apis": ["CONTACT"]})");
        tickets.tickets[kLabelTicketArea] = L"CT";
    }
    std::unique_ptr<PhoneLabelManager> NewAccount() {
        return std::make_unique<PhoneLabelManager>(settings, http, access, &tickets);
    }
    // (status, labels) of one fetch.
    std::pair<long, std::vector<std::wstring>> Fetch(PhoneLabelManager& manager,
                                                     const std::wstring& locale) {
        // Stays empty until the callback has run, which keeps "no reply yet" apart from any status
        // value.
        std::optional<long> status;
        std::vector<std::wstring> labels;
        auto connection =
            manager.FetchLabels(locale, [&](long s, IPhoneLabelManager::Labels& read) {
                status = s;
                labels = Texts(read);
            });
        // The 40 seconds are real time and bound the whole wait. Whenever a round of 150 ms brings
        // no reply, the loop's own clock is moved on by 500 ms so that timers waiting on it can
        // fire.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(40);
        while (!status && std::chrono::steady_clock::now() < deadline) {
            if (!loop.RunUntil([&] { return status.has_value(); }, std::chrono::milliseconds(150)))
                loop.AdvanceBy(std::chrono::milliseconds(500));
        }
        // An ASSERT cannot be used in a function that returns a value, so a timeout is recorded
        // here and the caller gets -1 with no labels.
        EXPECT_TRUE(status.has_value());
        return {status.value_or(-1), labels};
    }
};

TEST_F(PhoneLabelManagerTest, AFreshInstallationUsesTheBuiltInLabels) {
    auto manager = NewAccount();
    EXPECT_EQ(Texts(manager->GetLabels()),
              (std::vector<std::wstring>{L"HOME=Home", L"WORK=Work", L"MOBILE=Mobile", L"MAIN=Main",
                                         L"WORK_FAX=Work fax", L"HOME_FAX=Home fax", L"PAGER=Pager",
                                         L"OTHER=Other"}));
    ASSERT_TRUE(manager->FindLabel(L"MOBILE"));
    EXPECT_EQ(manager->FindLabel(L"MOBILE")->GetName(), L"Mobile");
    // Lookup is case-sensitive: MOBILE is found, mobile gives null.
    EXPECT_EQ(manager->FindLabel(L"mobile"), nullptr);
}

TEST_F(PhoneLabelManagerTest, AGoodReplyServesTheNextAccountAndAFailedOneKeepsIt) {
    auto first = NewAccount();
    const auto builtIn = Texts(first->GetLabels());
    const auto [status, swedish] = Fetch(*first, L"sv");
    EXPECT_EQ(status, 200);
    // The lab's list begins with MOBILE and the built-in one with HOME, so the first entry also
    // shows which list is in use.
    EXPECT_EQ(swedish.front(), L"MOBILE=Mobil");
    EXPECT_EQ(Texts(first->GetLabels()), builtIn) << "an account keeps the labels it handed out";

    // The labels last longer than the account that fetched them.
    auto second = NewAccount();
    EXPECT_EQ(Texts(second->GetLabels()), swedish);
    EXPECT_EQ(second->FindLabel(L"HOME")->GetName(), L"Hem");

    const std::string path = "/api/personal_contacts/phone_labels/" + lab.Domain();
    // One fault is a plain server error, the other a 200 whose XML breaks off; neither may replace
    // the stored Swedish labels.
    for (const char* fault :
         {R"("status": 500)", R"("status": 200, "body": "<phone_labels><phoneLabels>")"}) {
        // A count of 1 uses the fault up on the next fetch, so the later English fetch gets the
        // lab's real answer.
        lab.ArmFault(R"({"path": ")" + path + R"(", "times": 1, )" + fault + "}");
        Fetch(*second, L"en");
    }
    EXPECT_EQ(Texts(NewAccount()->GetLabels()), swedish);

    // An empty locale goes out as locale=en, as the journal below shows.
    const auto [enStatus, english] = Fetch(*second, L"");
    EXPECT_EQ(enStatus, 200);
    EXPECT_EQ(Texts(NewAccount()->GetLabels()), english);
    EXPECT_EQ(english.front(), L"MOBILE=Mobile");

    std::vector<std::string> sent;
    for (const auto& e : lab.JournalEntriesUnder(path)) {
        sent.push_back(e.query);
        EXPECT_EQ(e.headers.at("accept"), "application/xml; charset=utf-8");
    }
    // Four fetches, four requests: Swedish, the two faulted ones and the empty locale. A failed
    // fetch is not repeated.
    EXPECT_EQ(sent, (std::vector<std::string>{"locale=sv&t=CT", "locale=en&t=CT", "locale=en&t=CT",
                                              "locale=en&t=CT"}));
}

TEST_F(PhoneLabelManagerTest, ALabelNeedsBothTextsAndAStoredDocumentWithoutOneFallsBack) {
    auto manager = NewAccount();
    // A is dropped because its name is blank, and C because its element is spelled with a capital
    // P. In the first B the later name, Bea, wins; the second B stays although its value is a
    // duplicate. The false argument keeps the result out of the store, which the check on the
    // setting key confirms.
    const auto labels = manager->ParseXml(
        "<phone_labels><phoneLabels><labelValue>A</labelValue><labelName> </labelName>"
        "</phoneLabels><phoneLabels><labelValue>B</labelValue><labelName>Bee</labelName>"
        "<labelName>Bea</labelName></phoneLabels><PhoneLabels><labelValue>C</labelValue>"
        "<labelName>C</labelName></PhoneLabels><phoneLabels><labelValue>B</labelValue>"
        "<labelName>B2</labelName></phoneLabels></phone_labels>",
        false);
    EXPECT_EQ(Texts(labels), (std::vector<std::wstring>{L"B=Bea", L"B=B2"}));
    EXPECT_EQ(settings.GetString(PhoneLabelManager::kSettingKey, L"(none)"), L"(none)");

    manager->ParseXml("<phone_labels></phone_labels>", true);
    EXPECT_EQ(Texts(NewAccount()->GetLabels()).size(), 8u) << "no usable label: the built-in ones";
}

}  // namespace
