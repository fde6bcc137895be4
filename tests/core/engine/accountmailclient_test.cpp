// The signed-in account's own contact list searching the mail client's contacts: the mail
// client runs as its own process on a private session bus with a contacts fixture and the
// registered add-in, and the account's list finds the add-in's lookup there, as the program's
// does. The list itself comes from the lab's presence server.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/contacts/directentrylistcontact.h"
#include "engine/contacts/icontactlistmanager.h"
#include "engine/contacts/locallistcontact.h"
#include "orliskutils/textconversion.h"
#include "platform/com/busobjecttable.h"
#include "platform/com/itemnamemap.h"
#include "signinfixture.h"
#include "support/childprocess.h"
#include "support/dbussession.h"
#include "support/kamailiopresenceserver.h"
#include "support/runcommand.h"
#include "support/waituntil.h"

namespace {

using namespace std::chrono_literals;

// The private bus comes before the engine and goes after it, so nothing of the engine ever
// watches a bus that is not there.
struct PrivateBus {
    testsupport::DbusSession bus;
};

struct AccountMailClientTest : PrivateBus, signin::SignInTest {
    static testsupport::KamailioPresenceServer::Options WithContacts() {
        testsupport::KamailioPresenceServer::Options options;
        options.lists.push_back({"alice", "myContacts", {"alice", "carol"}});
        return options;
    }

    void SetUp() override {
        settings->Seed(L"general/test-mode-proxy", orlisk::Utf8ToWideString(presence.Proxy()));
        ASSERT_TRUE(testsupport::RunCommand({MAILHOST_PATH, "--register", LUMBRIX_LIBRARY_PATH})
                        .Succeeded());
        host = std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
            .argv = {MAILHOST_PATH, "--contacts", MAILHOST_CONTACTS},
            .logFile = home.Home() / "host.log"});
        ASSERT_TRUE(SignInWithoutGruuAndAwait()) << presence.Process().LogTail();
        list = account->GetContactListManager();
        ASSERT_NE(list, nullptr);
        auto* service = dynamic_cast<mdl::IService*>(list);
        ASSERT_NE(service, nullptr);
        ASSERT_TRUE(Await([&] { return service->IsStarted(); }));
        // The mail client publishes its add-in's lookup once it has loaded the add-in: a name
        // typed before then finds no mail client, on a loaded machine even after the sign-in.
        com::BusObjectTable table(sdbus::createSessionBusConnection());
        ASSERT_TRUE(testsupport::WaitUntil(
            [&] {
                com::ComPtr<com::IUnknown> lookup;
                return com::Succeeded(table.GetObject(com::kOutlookLookupItemName, &lookup));
            },
            30s))
            << host->LogTail();
    }

    // The mail client's entry ids of the list's local contacts.
    std::vector<std::wstring> LocalIds() const {
        std::vector<std::wstring> ids;
        for (const auto& contact : list->GetLocalContacts()) ids.push_back(contact->GetId());
        std::sort(ids.begin(), ids.end());
        return ids;
    }

    testsupport::KamailioPresenceServer presence{WithContacts()};
    std::unique_ptr<testsupport::ChildProcess> host;
    mdl::IContactListManager* list = nullptr;
};

// What the user types goes to the mail client through its add-in and the list holds the mail
// client's contacts that match it (Anna Berg and Annabel Lind); a narrower name narrows them.
TEST_F(AccountMailClientTest, ATypedNameFindsTheMailClientsContacts) {
    using Ids = std::vector<std::wstring>;
    list->Search(L"anna");
    ASSERT_TRUE(Await([&] { return LocalIds() == Ids{L"c1", L"c2"}; })) << host->LogTail();

    list->Search(L"annabel");
    ASSERT_TRUE(Await([&] { return LocalIds() == Ids{L"c2"}; })) << host->LogTail();
}

// A number typed in any of the ways one writes it finds the mail client's contact whose number
// is written in yet another (Annabel Lind's "+46 8 555 010 07"): both are compared by their
// dial characters.
TEST_F(AccountMailClientTest, ATypedNumberFindsTheMailClientsContactHoweverEitherIsWritten) {
    for (const std::wstring typed : {L"+46 8 555 010 07", L"+46855501007", L"46855501007",
                                     L"(08) 555-01007", L"+46 855 50 10 07"}) {
        SCOPED_TRACE(orlisk::ToNarrowString(typed));
        list->Search(L"");
        list->Search(typed);
        ASSERT_TRUE(Await([&] {
            const auto direct = list->GetDirectEntryContact();
            return direct && direct->GetDisplayName() == L"Annabel Lind";
        })) << host->LogTail();
    }
}

}  // namespace
