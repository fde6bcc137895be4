// The contact manager the engine gives each account, signed in as alice against the lab: it
// reaches the lab's contact API with the account's own configuration and CONTACT ticket.
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <vector>

#include "engine/contacts/icontactmanager.h"
#include "signinfixture.h"

namespace {

using mdl::contact::ContactDocument;
using mdl::contact::ContactStatus;
using mdl::contact::IContactStatusRequest;
using Connection = boost::signals2::scoped_connection;
using namespace std::chrono_literals;

// Signs in, takes the account's contact manager and runs one long test against the lab's contact
// API. Each operation reports through a slot, and the helpers turn the event loop until that slot
// has fired. The steps depend on their order: the contact created first supplies the id that is
// updated and finally deleted, and the lab's journal is read last so that it covers all those
// requests.
struct AccountContactsTest : signin::SignInTest {
    void SetUp() override {
        ASSERT_TRUE(SignInAndAwait()) << account->GetStateName() << "\n" << Log();
        contacts = account->GetContactManager();
        ASSERT_NE(contacts, nullptr);
    }
    // Lets virtual time pass in long steps too, for the REST layer's delayed retry.
    bool AwaitSlow(const std::function<bool()>& done) {
        // Without an answer, the steps alone add up to 200 * 500ms = 100s on the loop's clock
        // before this gives up.
        for (int i = 0; i < 200; ++i) {
            if (loop.RunUntil(done, 100ms)) return true;
            loop.AdvanceBy(500ms);
        }
        // The last advance may itself have brought the answer, after the last RunUntil had
        // returned.
        return done();
    }
    // Runs one personal-contact operation to its answer: its code and document.
    template <typename Start>
    std::pair<long, std::shared_ptr<ContactDocument>> Run(Start start) {
        std::optional<long> code;
        std::shared_ptr<ContactDocument> document;
        // The slot writes to this function's locals. The scoped connection is declared after them,
        // so it disconnects before they are destroyed and a late answer can't write to them.
        Connection c = start([&](long c2, std::shared_ptr<ContactDocument> d) {
            code = c2;
            document = std::move(d);
        });
        EXPECT_TRUE(AwaitSlow([&] { return code.has_value(); }));
        // A timeout gives -1 and a null document.
        return {code.value_or(-1), document};
    }

    mdl::contact::IContactManager* contacts = nullptr;
};

TEST_F(AccountContactsTest, PersonalContactsStatusAndBuddyListGoThroughTheAccountsTicket) {
    std::vector<std::wstring> deleted;
    Connection onDeleted = contacts->ConnectPersonalContactDeleted(
        [&](const std::wstring& id) { deleted.push_back(id); });

    auto anna = std::make_shared<ContactDocument>();
    anna->firstname = L"Anna";
    anna->lastname = L"Berg";
    auto [created, document] =
        Run([&](auto slot) { return contacts->CreatePersonalContact(anna, slot); });
    // Must stop the test on failure, since the next line reads through the document, which is null
    // after a timeout.
    ASSERT_EQ(created, 200);
    const std::wstring cid = document->cid;

    // Starts from the server's answer rather than from anna, because only the answer carries the
    // cid.
    auto changed = std::make_shared<ContactDocument>(*document);
    changed->company = L"Lab";
    auto [updatedCode, updated] =
        Run([&](auto slot) { return contacts->UpdatePersonalContact(changed, slot); });
    EXPECT_EQ(updatedCode, 200);
    EXPECT_EQ(updated->company, L"Lab");

    auto status =
        contacts->CreateContactStatusRequest(L"bob@" + orlisk::Utf8ToWideString(lab.Domain()));
    std::optional<long> setCode;
    ContactStatus answered;
    Connection s = status->ConnectSetCompleted([&](const std::shared_ptr<IContactStatusRequest>&,
                                                   long code, long, const ContactStatus& v) {
        setCode = code;
        answered = v;
    });
    status->Set({.set = true, .status = L"VIP"});
    ASSERT_TRUE(AwaitSlow([&] { return setCode.has_value(); }));
    EXPECT_EQ(*setCode, 200);
    EXPECT_EQ(answered, (ContactStatus{true, L"VIP"}));

    std::optional<long> added;
    Connection b = contacts->AddToBuddylist(L"bob@" + orlisk::Utf8ToWideString(lab.Domain()),
                                            [&](long code, auto) { added = code; });
    ASSERT_TRUE(AwaitSlow([&] { return added.has_value(); }));
    EXPECT_EQ(*added, 200);

    // A refused ticket is tried again once, later.
    lab.ArmFault(
        R"({"path": "/api/personal_contacts/", "method": "DELETE", "status": 403, "times": 1})");
    auto [deletedCode, none] =
        Run([&](auto slot) { return contacts->DeletePersonalContact(cid, slot); });
    EXPECT_EQ(deletedCode, 200);
    // The refused attempt announces nothing: two requests, but one deletion signal.
    EXPECT_EQ(deleted, std::vector<std::wstring>{cid});
    std::size_t deletes = 0;
    // Covers the create and update requests too, not just the deletions. A "t=&" would be a ticket
    // parameter with an empty value.
    for (const auto& e : lab.JournalEntriesUnder("/api/personal_contacts/")) {
        deletes += e.method == "DELETE";
        EXPECT_NE(e.query.find("t="), std::string::npos);
        EXPECT_EQ(e.query.find("t=&"), std::string::npos) << "a ticket is sent";
    }
    // One DELETE refused with 403 and one accepted.
    EXPECT_EQ(deletes, 2u);
}

}  // namespace
