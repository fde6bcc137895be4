#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "commons/lumbrix/messageboxes.h"
#include "lumbrix/action.h"
#include "lumbrix/app.h"
#include "lumbrix/recognizer.h"
#include "platform/com/comobject.h"
#include "platform/com/inprocessobjecttable.h"
#include "platform/com/itemnamemap.h"
#include "platform/com/taskallocator.h"
#include "support/scriptedappremote.h"
#include "support/tempdir.h"
#include "support/temphome.h"

using testing::ElementsAre;
using testing::IsEmpty;

namespace {

using lumbrixtest::Shown;
using lumbrixtest::TakeShown;

struct Committed {
    std::wstring type;
    int start;
    int length;
    bool operator==(const Committed&) const = default;
};

void PrintTo(const Committed& tag, std::ostream* out) {
    *out << "(" << tag.start << ", " << tag.length << ")";
}

using Bag = com::ComObject<com::ISmartTagProperties>;

// The office host's side of one recognition: it records what is committed, and can refuse
// chosen property-bag requests.
class RecordingSite final : public com::ComObject<com::ISmartTagRecognizerSite> {
public:
    explicit RecordingSite(std::vector<int> refusedBags = {}) : refused_(std::move(refusedBags)) {}

    com::HRESULT GetNewPropertyBag(com::ISmartTagProperties** bag) override {
        const int request = ++bagRequests_;
        if (std::find(refused_.begin(), refused_.end(), request) != refused_.end())
            return com::E_OUTOFMEMORY;
        *bag = new Bag;
        (*bag)->AddRef();
        return com::S_OK;
    }
    com::HRESULT CommitSmartTag(const wchar_t* type, int start, int length,
                                com::ISmartTagProperties* bag) override {
        EXPECT_NE(bag, nullptr);
        committed.push_back({type, start, length});
        return com::S_OK;
    }

    std::vector<Committed> committed;

private:
    std::vector<int> refused_;
    int bagRequests_ = 0;
};

const std::wstring kType = L"urn:schemas-orlisk-com:smarttags#PhoneNumbers";

Committed Tag(int start, int length) { return {kType, start, length}; }

std::vector<Committed> Recognize(const std::wstring& text) {
    const com::ComPtr<lumbrix::Recognizer> recognizer(new lumbrix::Recognizer);
    const com::ComPtr<RecordingSite> site(new RecordingSite);
    EXPECT_EQ(recognizer->Recognize(text.c_str(), 0, 1033, site.Get()), com::S_OK);
    return site->committed;
}

std::wstring Take(wchar_t* text) {
    std::wstring copy = text ? text : L"<null>";
    com::CoTaskMemFree(text);
    return copy;
}

struct RecognizeCase {
    const char* name;
    std::wstring text;
    std::vector<Committed> tags;
};

TEST(RecognizerTest, MarksTheNumbersOfEachForm) {
    const RecognizeCase cases[] = {
        {"area code and number", L"Call me on 08-1234567 today", {Tag(12, 10)}},
        {"international with blanks", L"+46 8 123 456 78", {Tag(1, 16)}},
        {"eight digits", L"12345678", {}},
        {"nine digits", L"123456789", {Tag(1, 9)}},
        {"followed by a letter and a digit", L"1234567890a1", {}},
        {"glued to a letter", L"tel0812345678", {}},
        {"two numbers one blank apart are one range", L"08-1234567 08-7654321", {Tag(1, 21)}},
        {"two numbers with a word between", L"0812345678 or 0876543210", {Tag(1, 10), Tag(15, 10)}},
        {"no-break spaces between the groups",
         L"Ring 08\u00A0123\u00A045\u00A067 now",
         {Tag(6, 12)}},
        {"parenthesised area code", L"(08) 123 45 67", {Tag(1, 14)}},
        {"international with a bracketed area and a dot", L"+49 (30) 1234.5678", {Tag(1, 18)}},
        {"after a tab and a line break",
         L"a\t08-1234567\n+46 8 123 456 78",
         {Tag(3, 10), Tag(14, 16)}},
        // Positions count characters: the emoji before it is one, not two.
        {"after text outside the basic plane", L"\U0001F4DE 08-1234567", {Tag(3, 10)}},
        {"nothing but words", L"no number here", {}},
        {"empty", L"", {}},
    };
    for (const RecognizeCase& c : cases) EXPECT_EQ(Recognize(c.text), c.tags) << c.name;
}

TEST(RecognizerTest, SkipsAMatchWhoseBagIsRefusedAndRefusesNullText) {
    const com::ComPtr<lumbrix::Recognizer> recognizer(new lumbrix::Recognizer);
    const com::ComPtr<RecordingSite> site(new RecordingSite({1}));
    ASSERT_EQ(recognizer->Recognize(L"0812345678 or 0876543210", 0, 0, site.Get()), com::S_OK);
    EXPECT_THAT(site->committed, ElementsAre(Tag(15, 10)));
    EXPECT_EQ(recognizer->Recognize(nullptr, 0, 0, site.Get()), com::E_POINTER);
    EXPECT_EQ(recognizer->Recognize(L"0812345678", 0, 0, nullptr), com::E_POINTER);
}

TEST(RecognizerTest, DescribesItsOneTypeInTaskMemory) {
    const com::TaskAllocatorAudit audit;
    {
        const com::ComPtr<lumbrix::Recognizer> recognizer(new lumbrix::Recognizer);
        wchar_t* text = nullptr;
        ASSERT_EQ(recognizer->ProgId(&text), com::S_OK);
        EXPECT_EQ(Take(text), L"Lumbrix.Recognizer");
        ASSERT_EQ(recognizer->Name(1033, &text), com::S_OK);
        EXPECT_EQ(Take(text), L"Dialcraft+ telephone number smart tag recognizer");
        ASSERT_EQ(recognizer->Desc(1033, &text), com::S_OK);
        EXPECT_EQ(Take(text),
                  L"Recognizes phone numbers in Office applications and allows numbers to be "
                  L"dialed.");
        int count = 0;
        ASSERT_EQ(recognizer->SmartTagCount(&count), com::S_OK);
        EXPECT_EQ(count, 1);
        for (int index : {1, 7}) {
            ASSERT_EQ(recognizer->SmartTagName(index, &text), com::S_OK);
            EXPECT_EQ(Take(text), kType);
        }
        text = reinterpret_cast<wchar_t*>(&count);
        ASSERT_EQ(recognizer->SmartTagDownloadURL(1, &text), com::S_OK);
        EXPECT_EQ(text, nullptr);
        EXPECT_EQ(recognizer->ProgId(nullptr), com::E_POINTER);
    }
    EXPECT_THAT(audit.Faults(), IsEmpty());
}

// The action with the add-in's application client over an in-process object table, where the
// test publishes the program's object as a script.
class ActionTest : public testing::Test {
protected:
    ActionTest() { TakeShown(); }

    void PublishProgram(bool signedIn) {
        program_->SetSignedIn(signedIn);
        std::uint32_t cookie = 0;
        ASSERT_EQ(table_->Register(com::kAppRemoteItemName,
                                   static_cast<com::IAppRemote*>(program_.Get()), &cookie),
                  com::S_OK);
    }
    com::HRESULT Invoke(const wchar_t* text) {
        const com::ComPtr<Bag> bag(new Bag);
        return action_->InvokeVerb(1, L"Outlook", nullptr, bag.Get(), text, L"<xml/>");
    }

    testsupport::TempHome home_;
    testsupport::TempDir module_;
    std::shared_ptr<com::InProcessObjectTable> table_ =
        std::make_shared<com::InProcessObjectTable>();
    lumbrix::App app_{module_.Path(), table_};
    com::ComPtr<lumbrix::Action> action_{new lumbrix::Action(app_)};
    com::ComPtr<testsupport::ScriptedAppRemote> program_{new testsupport::ScriptedAppRemote()};
};

TEST_F(ActionTest, OffersOneVerbForItsOwnTypeOnly) {
    const com::TaskAllocatorAudit audit;
    wchar_t* text = nullptr;
    ASSERT_EQ(action_->ProgId(&text), com::S_OK);
    EXPECT_EQ(Take(text), L"Lumbrix.Action");
    ASSERT_EQ(action_->Name(1033, &text), com::S_OK);
    EXPECT_EQ(Take(text), L"Dialcraft+ telephone number smart tag action");
    ASSERT_EQ(action_->SmartTagCaption(1, 1033, &text), com::S_OK);
    EXPECT_EQ(Take(text), L"Call");
    int count = 42;
    ASSERT_EQ(action_->VerbCount(L"urn:other#Dates", &count), com::S_OK);
    EXPECT_EQ(count, 42);
    ASSERT_EQ(action_->VerbCount(kType.c_str(), &count), com::S_OK);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(action_->VerbCount(nullptr, &count), com::E_POINTER);
    int id = 0;
    ASSERT_EQ(action_->VerbID(kType.c_str(), 1, &id), com::S_OK);
    EXPECT_EQ(id, 1);

    struct VerbCase {
        int id;
        std::wstring caption, name;
    };
    for (const VerbCase& verb : {VerbCase{1, L"    using Dialcraft+ Developer Build", L"PlaceCall"},
                                 VerbCase{2, L"Unknown Verb", L"UnknownVerb"}}) {
        ASSERT_EQ(action_->VerbCaptionFromID(verb.id, L"Outlook", 1033, &text), com::S_OK);
        EXPECT_EQ(Take(text), verb.caption) << verb.id;
        ASSERT_EQ(action_->VerbNameFromID(verb.id, &text), com::S_OK);
        EXPECT_EQ(Take(text), verb.name) << verb.id;
    }
    EXPECT_THAT(audit.Faults(), IsEmpty());
}

TEST_F(ActionTest, WithoutTheProgramTellsTheUserToStartItAndPlacesNothing) {
    EXPECT_EQ(Invoke(L"08-1234567"), com::S_OK);
    EXPECT_THAT(TakeShown(),
                ElementsAre(Shown{L"Dialcraft+ Developer Build is not running. Please start "
                                  L"Dialcraft+ Developer Build and try again",
                                  L"Can't place call"}));
}

TEST_F(ActionTest, ASignedOutProgramAsksForSignInAndPlacesNothing) {
    PublishProgram(false);
    EXPECT_EQ(Invoke(L"08-1234567"), com::S_OK);
    EXPECT_THAT(TakeShown(), ElementsAre(Shown{L"Dialcraft+ Developer Build must be signed in. "
                                               L"Please ensure network connectivity with the "
                                               L"server.",
                                               L"Can't place call"}));
    EXPECT_THAT(program_->Placed(), IsEmpty());
}

TEST_F(ActionTest, ASignedInProgramDialsTheMarkedTextAsItStands) {
    PublishProgram(true);
    const com::TaskAllocatorAudit audit;
    EXPECT_EQ(Invoke(L"08\u00A0123\u00A045\u00A067"), com::S_OK);
    EXPECT_THAT(TakeShown(), IsEmpty());
    ASSERT_EQ(program_->Placed().size(), 1u);
    EXPECT_EQ(program_->Placed()[0].number, L"08\u00A0123\u00A045\u00A067");
    EXPECT_EQ(program_->Placed()[0].answerPlace, L"");
    EXPECT_THAT(audit.Faults(), IsEmpty());
}

TEST_F(ActionTest, ARefusedNumberShowsTheCallError) {
    PublishProgram(true);
    // The program refuses the empty number; a missing text is dialled as that.
    for (const wchar_t* text : {L"", static_cast<const wchar_t*>(nullptr)}) {
        EXPECT_EQ(Invoke(text), com::S_OK);
        EXPECT_THAT(TakeShown(),
                    ElementsAre(Shown{L"An error occurred placing the call", L"Can't place call"}));
    }
    EXPECT_THAT(program_->Placed(), IsEmpty());
}

}  // namespace
