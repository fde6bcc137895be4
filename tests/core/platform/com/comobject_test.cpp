/*
 * Checks how an object lives and answers: it goes with its last reference, gives out the
 * interfaces it implements and refuses others, and a failed result code turns into an exception
 * that carries the code and the interface. The objects are scripted remotes, handed to a smart
 * pointer as soon as they are made.
 */
#include "platform/com/comobject.h"

#include <gtest/gtest.h>

#include "platform/com/comerror.h"
#include "platform/com/comptr.h"
#include "platform/com/iappremote.h"
#include "platform/com/ilumbrixresources.h"
#include "platform/com/ioutlooklookup.h"
#include "support/scriptedappremote.h"

namespace {

// Counts its own destruction, so a test sees exactly when the last reference went.
class CountedRemote final : public testsupport::ScriptedAppRemoteOf<com::IAppRemote> {
public:
    explicit CountedRemote(int& destroyed) : destroyed_(destroyed) {}
    ~CountedRemote() override { ++destroyed_; }

private:
    // The counter belongs to the test and must outlive the object, whose destructor writes to it.
    int& destroyed_;
};

TEST(ComObjectTest, LastReferenceDeletesTheObjectAndCopiesCount) {
    int destroyed = 0;
    {
        auto remote = com::ComPtr<com::IAppRemote>(new CountedRemote(destroyed));
        com::ComPtr<com::IAppRemote> copy = remote;
        com::ComPtr<com::IUnknown> unknown;
        ASSERT_EQ(remote.As(&unknown), com::S_OK);
        // With these two gone, the reference from the query still holds the object, so the count
        // stays 0 until the block ends.
        remote.Reset();
        copy.Reset();
        EXPECT_EQ(destroyed, 0);
    }
    EXPECT_EQ(destroyed, 1);
}

TEST(ComObjectTest, AnswersOnlyItsInterfaces) {
    com::ComPtr<com::IUnknown> object(
        static_cast<com::IAppRemote*>(new testsupport::ScriptedAppRemote()));
    com::ComPtr<com::IAppRemote> remote;
    com::ComPtr<com::ILumbrixResources> resources;
    com::ComPtr<com::IOutlookLookup> lookup;
    EXPECT_EQ(object.As(&remote), com::S_OK);
    EXPECT_EQ(object.As(&resources), com::S_OK);
    EXPECT_EQ(object.As(&lookup), com::E_NOINTERFACE);
    EXPECT_FALSE(lookup);
    void* raw = nullptr;
    // A missing place for the result is an error even for an interface that the object has.
    EXPECT_EQ(object->QueryInterface(com::IAppRemote::kIid, nullptr), com::E_POINTER);
    EXPECT_EQ(object->QueryInterface(com::IOutlookLookup::kIid, &raw), com::E_NOINTERFACE);
    EXPECT_EQ(raw, nullptr);
}

TEST(ComErrorTest, FailuresThrowWithTheirCodeAndSuccessCodesPass) {
    // S_FALSE is not zero but still a success; failures have the top bit set, as in 0x80004003
    // below.
    EXPECT_NO_THROW(com::ThrowIfFailed(com::S_FALSE));
    try {
        com::ThrowIfFailed(com::E_POINTER, com::IAppRemote::kIid);
        FAIL() << "no exception";
    } catch (const com::_com_error& error) {
        EXPECT_EQ(error.Error(), com::E_POINTER);
        EXPECT_EQ(error.Iid(), com::IAppRemote::kIid);
        EXPECT_STREQ(error.what(), "HRESULT 0x80004003");
    }
}

}  // namespace
