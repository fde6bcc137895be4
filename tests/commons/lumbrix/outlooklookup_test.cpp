#include "lumbrix/outlooklookup.h"

#include <glib.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "mailapplication.h"
#include "platform/com/comerror.h"
#include "platform/com/inprocessobjecttable.h"
#include "platform/com/itemnamemap.h"
#include "platform/com/taskallocator.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

struct Answer {
    std::wstring guid;
    bool success = false;
    std::uint32_t count = 0, total = 0;
    com::HRESULT failure = com::S_OK;
    std::vector<std::map<std::wstring, std::wstring>> contacts;
};

// The program's side of a search: every answer, the contacts copied field by field.
class RecordingCallback final : public com::ComObject<com::IOutlookLookupCallback> {
public:
    com::HRESULT LookupSuccess(const wchar_t* guid, std::uint32_t res_len, std::uint32_t total_len,
                               const com::OutlookContact* res) override {
        Answer answer{guid, true, res_len, total_len, com::S_OK, {}};
        for (std::uint32_t i = 0; i < res_len; ++i) {
            const com::OutlookContact& c = res[i];
            answer.contacts.push_back({{L"FullName", c.FullName},
                                       {L"FileAs", c.FileAs},
                                       {L"Business", c.BusinessTelephoneNumber},
                                       {L"Business2", c.Business2TelephoneNumber},
                                       {L"Home", c.HomeTelephoneNumber},
                                       {L"Home2", c.Home2TelephoneNumber},
                                       {L"Mobile", c.MobileTelephoneNumber},
                                       {L"EntryId", c.EntryId},
                                       {L"Email1", c.Email1Address}});
        }
        answers.push_back(std::move(answer));
        return com::S_OK;
    }
    com::HRESULT LookupFailure(const wchar_t* guid, com::HRESULT hr) override {
        answers.push_back({guid, false, 0, 0, hr, {}});
        return com::S_OK;
    }

    std::vector<Answer> answers;
};

mailhost::MailItem Contact(const std::wstring& first, const std::wstring& last,
                           std::map<std::wstring, std::wstring> more = {}) {
    mailhost::MailItem item{true, std::move(more)};
    item.properties[L"FirstName"] = first;
    item.properties[L"LastName"] = last;
    item.properties[L"FullName"] = first + L" " + last;
    item.properties[L"FileAs"] = last + L", " + first;
    item.properties[L"EntryID"] = L"id-" + first;
    return item;
}

std::vector<mailhost::MailItem> Fixture() {
    std::vector<mailhost::MailItem> items = {
        Contact(L"Anna", L"Berg",
                {{L"BusinessTelephoneNumber", L"+46 8 555 010 02"},
                 {L"MobileTelephoneNumber", L"070-555 10 02"},
                 {L"Business2TelephoneNumber", L"+46 8 555 010 99"},
                 {L"Home2TelephoneNumber", L"+46 8 555 020 99"},
                 {L"Email1Address", L"anna.berg@lab.example"}}),
        Contact(L"Bertil", L"Berglund"),
        Contact(L"Cecilia", L"Bergman"),
        Contact(L"David", L"Bergstr\u00f6m"),
        Contact(L"Eva", L"Bergkvist"),
        Contact(L"Fredrik", L"Lind"),
    };
    items.push_back({false, {{L"DLName", L"Berg team"}}});
    return items;
}

const wchar_t kBerg[] =
    L"(urn:schemas:contacts:sn LIKE 'berg%' OR "
    L"\"urn:schemas:contacts:cn\" LIKE 'berg%')";

// The add-in's lookup against the mail client's model in this process; searches complete on
// the default GLib context, which the test turns.
class OutlookLookupTest : public testing::Test {
protected:
    explicit OutlookLookupTest(mailhost::MailStore store = mailhost::MailStore(Fixture()))
        : application_(new mailhost::MailApplication(
              std::make_shared<mailhost::MailStore>(std::move(store)))) {
        lookup_->SetApplication(application_.Get());
        lookup_->Register(*table_);
    }
    ~OutlookLookupTest() override { lookup_->Unregister(); }

    std::wstring Lookup(const wchar_t* query, std::uint32_t maxLen) {
        wchar_t* guid = nullptr;
        EXPECT_EQ(lookup_->LookupContact(query, maxLen, callback_.Get(), &guid), com::S_OK);
        std::wstring id = guid ? guid : L"";
        com::CoTaskMemFree(guid);
        return id;
    }
    void Settle() {
        while (g_main_context_iteration(nullptr, FALSE)) {
        }
    }

    std::shared_ptr<com::InProcessObjectTable> table_ =
        std::make_shared<com::InProcessObjectTable>();
    com::ComPtr<mailhost::MailApplication> application_;
    com::ComPtr<lumbrix::OutlookLookup> lookup_{new lumbrix::OutlookLookup};
    com::ComPtr<RecordingCallback> callback_{new RecordingCallback};
};

TEST_F(OutlookLookupTest, AnswersOnceWhenTheSearchCompletesWithCapsAndTotals) {
    const com::TaskAllocatorAudit audit;
    struct Case {
        const wchar_t* query;
        std::uint32_t maxLen;
        std::uint32_t count, total;
    };
    const Case cases[] = {
        {kBerg, 0, 5, 5},  // the distribution list matches too, but is no contact
        {kBerg, 2, 2, 5},
        {L"(urn:schemas:contacts:givenName LIKE 'fred%')", 7, 1, 1},
        {L"(urn:schemas:contacts:sn LIKE 'nobody%')", 0, 0, 0},
    };
    for (const Case& c : cases) {
        callback_->answers.clear();
        const std::wstring id = Lookup(c.query, c.maxLen);
        ASSERT_EQ(id.size(), 36u);
        EXPECT_THAT(callback_->answers, IsEmpty()) << "answered before the search completed";
        Settle();
        ASSERT_EQ(callback_->answers.size(), 1u);
        const Answer& answer = callback_->answers[0];
        EXPECT_EQ(answer.guid, id);
        EXPECT_TRUE(answer.success);
        EXPECT_EQ(answer.count, c.count);
        EXPECT_EQ(answer.total, c.total);
        EXPECT_EQ(answer.contacts.size(), c.count);
    }
    EXPECT_THAT(audit.Faults(), IsEmpty());
}

TEST_F(OutlookLookupTest, CarriesTheFirstNumberOfEachKindAndNeverTheSecondNumbers) {
    Lookup(L"(urn:schemas:contacts:givenName LIKE 'anna')", 0);
    Settle();
    ASSERT_EQ(callback_->answers.size(), 1u);
    ASSERT_EQ(callback_->answers[0].contacts.size(), 1u);
    const auto& anna = callback_->answers[0].contacts[0];
    EXPECT_EQ(anna.at(L"FullName"), L"Anna Berg");
    EXPECT_EQ(anna.at(L"FileAs"), L"Berg, Anna");
    EXPECT_EQ(anna.at(L"Business"), L"+46 8 555 010 02");
    EXPECT_EQ(anna.at(L"Mobile"), L"070-555 10 02");
    EXPECT_EQ(anna.at(L"Home"), L"");
    EXPECT_EQ(anna.at(L"Business2"), L"");
    EXPECT_EQ(anna.at(L"Home2"), L"");
    EXPECT_EQ(anna.at(L"EntryId"), L"id-Anna");
    EXPECT_EQ(anna.at(L"Email1"), L"anna.berg@lab.example");
}

TEST_F(OutlookLookupTest, ACancelledRequestIsNeverAnsweredAndCancellingTwiceIsFine) {
    const std::wstring id = Lookup(kBerg, 0);
    EXPECT_EQ(lookup_->CancelLookup(id.c_str()), com::S_OK);
    EXPECT_EQ(lookup_->CancelLookup(id.c_str()), com::S_OK);
    EXPECT_EQ(lookup_->CancelLookup(nullptr), com::E_POINTER);
    Settle();
    EXPECT_THAT(callback_->answers, IsEmpty());
}

TEST_F(OutlookLookupTest, AStoppedSearchAnswersAtOnceWithAbort) {
    const std::wstring id = Lookup(kBerg, 0);
    ASSERT_TRUE(application_->StopSearch(id));
    ASSERT_EQ(callback_->answers.size(), 1u);
    EXPECT_FALSE(callback_->answers[0].success);
    EXPECT_EQ(callback_->answers[0].failure, com::E_ABORT);
    EXPECT_EQ(callback_->answers[0].guid, id);
    Settle();
    EXPECT_EQ(callback_->answers.size(), 1u);
    // The entry is gone: a late cancel changes nothing.
    EXPECT_EQ(lookup_->CancelLookup(id.c_str()), com::S_OK);
}

TEST_F(OutlookLookupTest, ACompletionThatCannotBeReadAnswersWithTheFailure) {
    const com::TaskAllocatorAudit audit;
    const std::wstring id = Lookup(kBerg, 0);
    // Found by the search, deleted before the results are read.
    application_->DeleteItem(L"id-Cecilia");
    Settle();
    ASSERT_EQ(callback_->answers.size(), 1u);
    EXPECT_EQ(callback_->answers[0].guid, id);
    EXPECT_FALSE(callback_->answers[0].success);
    EXPECT_EQ(callback_->answers[0].failure, static_cast<com::HRESULT>(0x8004010F));
    // Nothing is left pending, and nothing built for the answer is kept.
    EXPECT_EQ(lookup_->CancelLookup(id.c_str()), com::S_OK);
    EXPECT_THAT(audit.Faults(), IsEmpty());
}

TEST_F(OutlookLookupTest, IgnoresSearchesItDidNotStartAndRefusesMissingArguments) {
    com::IOutlookSearch* other = nullptr;
    ASSERT_EQ(application_->AdvancedSearch(L"'\\\\Mailbox\\Contacts'", kBerg, false,
                                           L"someone-else", &other),
              com::S_OK);
    other->Release();
    wchar_t* guid = nullptr;
    EXPECT_EQ(lookup_->LookupContact(kBerg, 0, nullptr, &guid), com::E_POINTER);
    EXPECT_EQ(lookup_->LookupContact(nullptr, 0, callback_.Get(), &guid), com::E_POINTER);
    EXPECT_EQ(lookup_->LookupContact(kBerg, 0, callback_.Get(), nullptr), com::E_POINTER);
    // A filter the mail client refuses fails the request, and nothing is left pending.
    EXPECT_EQ(lookup_->LookupContact(L"(sn LIKE", 0, callback_.Get(), &guid), com::E_INVALIDARG);
    EXPECT_EQ(guid, nullptr);
    Settle();
    EXPECT_THAT(callback_->answers, IsEmpty());
}

TEST_F(OutlookLookupTest, IsPublishedWhileRegisteredAndListensOnlyOnce) {
    std::vector<std::wstring> names;
    ASSERT_EQ(table_->Enumerate(&names), com::S_OK);
    EXPECT_THAT(names, ElementsAre(com::kOutlookLookupItemName));
    try {
        lookup_->Register(*table_);
        ADD_FAILURE() << "listened twice";
    } catch (const com::_com_error& error) {
        EXPECT_EQ(error.Error(), com::E_FAIL);
    }
    ASSERT_EQ(table_->Enumerate(&names), com::S_OK);
    EXPECT_EQ(names.size(), 1u);
    lookup_->Unregister();
    ASSERT_EQ(table_->Enumerate(&names), com::S_OK);
    EXPECT_THAT(names, IsEmpty());
    // No longer listening: a completed search reaches nobody.
    Lookup(kBerg, 0);
    Settle();
    EXPECT_THAT(callback_->answers, IsEmpty());
}

// The program's cancel of one request, served on the loop as the bus serves the program's calls,
// arriving just after the mail client told the add-in that request's search had completed.
class CancelOnCompletion final : public com::ComObject<com::IOutlookApplicationEvents> {
public:
    CancelOnCompletion(com::ComPtr<lumbrix::OutlookLookup> lookup, std::wstring id)
        : lookup_(std::move(lookup)), id_(std::move(id)) {}

    com::HRESULT AdvancedSearchComplete(com::IOutlookSearch* search) override {
        wchar_t* tag = nullptr;
        EXPECT_EQ(search->Tag(&tag), com::S_OK);
        const bool ours = tag && id_ == tag;
        com::CoTaskMemFree(tag);
        if (ours) {
            g_idle_add_full(
                G_PRIORITY_DEFAULT,
                [](gpointer data) -> gboolean {
                    auto* self = static_cast<CancelOnCompletion*>(data);
                    EXPECT_EQ(self->lookup_->CancelLookup(self->id_.c_str()), com::S_OK);
                    return G_SOURCE_REMOVE;
                },
                this, nullptr);
        }
        return com::S_OK;
    }
    com::HRESULT AdvancedSearchStopped(com::IOutlookSearch*) override { return com::S_OK; }

private:
    com::ComPtr<lumbrix::OutlookLookup> lookup_;
    std::wstring id_;
};

// A folder of a thousand contacts, four in ten of them with a given name starting with A.
class LargeFolderLookupTest : public OutlookLookupTest {
protected:
    LargeFolderLookupTest() : OutlookLookupTest(mailhost::MailStore::Generated(1000)) {}
};

const wchar_t kGivenA[] = L"(urn:schemas:contacts:givenName LIKE 'a%')";

TEST_F(LargeFolderLookupTest, AnswersOnceWithEveryContactFoundCutToTheCap) {
    const com::TaskAllocatorAudit audit;
    for (const std::uint32_t cap : {0u, 150u}) {
        SCOPED_TRACE(cap);
        callback_->answers.clear();
        const std::wstring id = Lookup(kGivenA, cap);
        Settle();
        ASSERT_EQ(callback_->answers.size(), 1u);
        const Answer& answer = callback_->answers[0];
        EXPECT_EQ(answer.guid, id);
        EXPECT_TRUE(answer.success);
        EXPECT_EQ(answer.total, 400u);
        EXPECT_EQ(answer.count, cap == 0 ? 400u : cap);
        ASSERT_EQ(answer.contacts.size(), answer.count);
        for (const auto& contact : answer.contacts) EXPECT_EQ(contact.at(L"FullName")[0], L'A');
    }
    EXPECT_THAT(audit.Faults(), IsEmpty());
}

// However many contacts a search found, a cancel that reaches the loop once the search has
// completed is served before the answer goes, and the request is never answered.
TEST_F(LargeFolderLookupTest, ACancelArrivingOnceTheSearchCompletedIsServedBeforeTheAnswer) {
    const std::wstring cancelled = Lookup(kGivenA, 0);
    const com::ComPtr<CancelOnCompletion> program(new CancelOnCompletion(lookup_, cancelled));
    std::uint32_t cookie = 0;
    ASSERT_EQ(application_->Advise(program.Get(), &cookie), com::S_OK);
    Settle();
    EXPECT_THAT(callback_->answers, IsEmpty());

    // The next request is answered in full.
    const std::wstring next = Lookup(kGivenA, 0);
    Settle();
    ASSERT_EQ(callback_->answers.size(), 1u);
    EXPECT_EQ(callback_->answers[0].guid, next);
    EXPECT_EQ(callback_->answers[0].count, 400u);
    EXPECT_EQ(application_->Unadvise(cookie), com::S_OK);
}

}  // namespace
