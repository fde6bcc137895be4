/*
 * Takes a contact search across a private session bus and back: the add-in's side publishes a
 * scripted search, the program's side calls it and passes a callback object, and the answer
 * arrives as a call on that object. So both connections have to serve, each being called by the
 * other. The answer comes in on a bus thread while the test waits on its own, and a lock guards
 * the recorded answers. Strings and arrays are lent for the length of a call or handed over to be
 * freed, and an audit checks that.
 */
#include <mutex>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "platform/com/busobjecttable.h"
#include "platform/com/ioutlooklookup.h"
#include "platform/com/itemnamemap.h"
#include "platform/com/taskallocator.h"
#include "support/dbussession.h"
#include "support/waituntil.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

// The add-in's search as a test scripts it: it answers at once with `matching` contacts cut to
// the request's cap, allocating them as the add-in does and freeing them after the call.
class ScriptedLookup final : public com::ComObject<com::IOutlookLookup> {
public:
    explicit ScriptedLookup(int matching) : matching_(matching) {}

    // The callback is called before this method returns, so the program may have its answer before
    // it knows the request's id.
    com::HRESULT LookupContact(const wchar_t* query, std::uint32_t max_len,
                               com::IOutlookLookupCallback* callback, wchar_t** guid) override {
        // Tested before the counter moves, so a refused request uses up no id.
        if (!query || !callback || !guid) return com::E_POINTER;
        const std::wstring id = L"req-" + std::to_wstring(++requests_);
        const std::uint32_t total = static_cast<std::uint32_t>(matching_);
        // A cap of 0 means no cap. With 10 matches and a cap of 3, 3 contacts are sent and the
        // total still says 10.
        const std::uint32_t sent = max_len == 0 ? total : std::min(total, max_len);
        std::vector<com::OutlookContact> contacts(sent);
        for (std::uint32_t i = 0; i < sent; ++i) {
            contacts[i] = {};
            // Two fields get a text and the others stay unset; the receiving side checks that
            // unset fields arrive as empty strings.
            contacts[i].FullName = com::AllocCoTaskMemString(query + std::to_wstring(i));
            contacts[i].Email3Address = com::AllocCoTaskMemString(L"\U0001F4E7@lab");
        }
        callback->LookupSuccess(id.c_str(), sent, total, contacts.data());
        // The contacts are freed as soon as the callback returns, so a receiver has to copy what
        // it wants to keep.
        for (auto& contact : contacts) {
            com::CoTaskMemFree(contact.FullName);
            com::CoTaskMemFree(contact.Email3Address);
        }
        *guid = com::AllocCoTaskMemString(id);
        return com::S_OK;
    }
    // The answer has gone out before LookupContact returns, so nothing is left to cancel and any
    // id is accepted, even one never given out.
    com::HRESULT CancelLookup(const wchar_t* guid) override {
        return guid ? com::S_OK : com::E_POINTER;
    }

private:
    int matching_;
    int requests_ = 0;
};

// The program's answer object: keeps copies of what arrives, on the bus thread.
class RecordingCallback final : public com::ComObject<com::IOutlookLookupCallback> {
public:
    struct Answer {
        std::wstring guid;
        std::uint32_t total;
        std::vector<std::wstring> names;
        std::vector<std::wstring> mails;
        bool otherFieldsEmpty;
    };

    com::HRESULT LookupSuccess(const wchar_t* guid, std::uint32_t res_len, std::uint32_t total_len,
                               const com::OutlookContact* res) override {
        // The strings are lent for this call, so the answer holds copies. It is built before the
        // lock is taken, which keeps the lock short.
        Answer answer{guid, total_len, {}, {}, true};
        for (std::uint32_t i = 0; i < res_len; ++i) {
            answer.names.push_back(res[i].FullName);
            answer.mails.push_back(res[i].Email3Address);
            // Reads through the pointers, so a field the sender left unset must arrive as an empty
            // string and not as null. Two fields are looked at in place of all the others.
            answer.otherFieldsEmpty = answer.otherFieldsEmpty && *res[i].EntryId == L'\0' &&
                                      *res[i].Business2TelephoneNumber == L'\0';
        }
        std::lock_guard lock(mutex_);
        answers_.push_back(answer);
        return com::S_OK;
    }
    com::HRESULT LookupFailure(const wchar_t*, com::HRESULT) override { return com::S_OK; }

    // Returns a copy made under the lock, so the test can read it while the bus thread adds more.
    std::vector<Answer> Answers() const {
        std::lock_guard lock(mutex_);
        return answers_;
    }

private:
    mutable std::mutex mutex_;
    std::vector<Answer> answers_;
};

// The add-in publishes its search on a private session bus; the program, in the same test,
// finds it, asks, and gets the answer at its own callback object. Both connections run their
// loops on their own threads.
class LookupBusTest : public testing::Test {
protected:
    LookupBusTest() {
        // The search is registered before its loop starts. The program's connection needs a loop
        // too, since the callback object is called through it.
        EXPECT_EQ(addin_.Register(com::kOutlookLookupItemName, lookup_.Get(), &cookie_), com::S_OK);
        addin_.Connection().enterEventLoopAsync();
        program_.Connection().enterEventLoopAsync();
    }
    ~LookupBusTest() override {
        // Both loops are stopped while the tables and the search they serve still exist.
        program_.Connection().leaveEventLoop();
        addin_.Connection().leaveEventLoop();
    }

    // Declared first, so the bus is up before the connections open and is the last of them to go.
    testsupport::DbusSession bus_;
    com::ComPtr<ScriptedLookup> lookup_{new ScriptedLookup(10)};
    com::BusObjectTable addin_{sdbus::createSessionBusConnection()};
    com::BusObjectTable program_{sdbus::createSessionBusConnection()};
    std::uint32_t cookie_ = 0;
};

TEST_F(LookupBusTest, AnswerArrivesAtTheRequestsCallbackCutToTheCap) {
    com::TaskAllocatorAudit audit;
    com::ComPtr<com::IUnknown> object;
    ASSERT_EQ(program_.GetObject(com::kOutlookLookupItemName, &object), com::S_OK);
    com::ComPtr<com::IOutlookLookup> lookup;
    ASSERT_EQ(object.As(&lookup), com::S_OK);
    com::ComPtr<RecordingCallback> callback(new RecordingCallback());

    wchar_t* guid = nullptr;
    ASSERT_EQ(lookup->LookupContact(L"Ann", 3, callback.Get(), &guid), com::S_OK);
    ASSERT_NE(guid, nullptr);
    EXPECT_STREQ(guid, L"req-1");
    // The answer comes in on another thread, and nothing orders it against the return of
    // LookupContact, hence the wait with a limit.
    ASSERT_TRUE(testsupport::WaitUntil([&] { return !callback->Answers().empty(); },
                                       std::chrono::seconds(5)));
    const auto answer = callback->Answers().front();
    EXPECT_EQ(answer.guid, L"req-1");
    EXPECT_EQ(answer.total, 10u);
    // The scripted search appends the index to the query: the first three of ten.
    EXPECT_THAT(answer.names, ElementsAre(L"Ann0", L"Ann1", L"Ann2"));
    EXPECT_EQ(answer.mails[2], L"\U0001F4E7@lab");
    EXPECT_TRUE(answer.otherFieldsEmpty);
    EXPECT_EQ(lookup->CancelLookup(guid), com::S_OK);
    EXPECT_EQ(lookup->CancelLookup(L"never-existed"), com::S_OK);
    com::CoTaskMemFree(guid);
    EXPECT_EQ(lookup->LookupContact(nullptr, 0, callback.Get(), &guid), com::E_POINTER);
    EXPECT_THAT(audit.Faults(), IsEmpty());
}

TEST_F(LookupBusTest, RevokedSearchIsNotRunning) {
    std::vector<std::wstring> names;
    // The name is seen first, so that the empty list at the end is the work of the revocation.
    ASSERT_EQ(program_.Enumerate(&names), com::S_OK);
    EXPECT_THAT(names, ElementsAre(com::kOutlookLookupItemName));
    ASSERT_EQ(addin_.Revoke(cookie_), com::S_OK);
    com::ComPtr<com::IUnknown> object;
    EXPECT_EQ(program_.GetObject(com::kOutlookLookupItemName, &object), com::MK_E_UNAVAILABLE);
    ASSERT_EQ(program_.Enumerate(&names), com::S_OK);
    EXPECT_THAT(names, IsEmpty());
}

}  // namespace
