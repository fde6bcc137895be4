#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "lumbrix/app.h"
#include "platform/com/busobjecttable.h"
#include "platform/com/comerror.h"
#include "platform/com/itemnamemap.h"
#include "support/dbussession.h"
#include "support/scriptedappremote.h"
#include "support/tempdir.h"
#include "support/temphome.h"

using testing::ElementsAre;

namespace {

const std::map<int, std::wstring> kProgramTexts = {{100, L"Klicken, um %1% zu starten"},
                                                   {101, L"Anrufen: \"%1%\""},
                                                   {102, L"Anrufen: <Kontakt w\u00e4hlen>"},
                                                   {103, L"Mit %1% anrufen"},
                                                   {104, L"Fehler beim Anrufen"},
                                                   {105, L"Anruf nicht m\u00f6glich"},
                                                   {106, L"%1% l\u00e4uft nicht"},
                                                   {107, L"Anrufen"},
                                                   {108, L"    mit "},
                                                   {109, L"%1% muss angemeldet sein \U0001F4DE"}};

// The add-in's application client in the test process and the program's published object on
// a private session bus, served from its own connection's thread.
class AppBusTest : public testing::Test {
protected:
    AppBusTest() {
        program_->SetTexts(kProgramTexts);
        program_->SetPlaces({{L"soft", L"This computer", L"sip:alice@lab.example"},
                             {L"desk", L"Desk phone", L"sip:alice-desk@lab.example"}});
    }
    ~AppBusTest() override {
        if (published_) programTable_.Connection().leaveEventLoop();
    }

    void PublishProgram() {
        std::uint32_t cookie = 0;
        ASSERT_EQ(programTable_.Register(com::kAppRemoteItemName,
                                         static_cast<com::IAppRemote*>(program_.Get()), &cookie),
                  com::S_OK);
        programTable_.Connection().enterEventLoopAsync();
        published_ = true;
    }

    testsupport::DbusSession bus_;
    testsupport::TempHome home_;
    testsupport::TempDir module_;
    com::ComPtr<testsupport::ScriptedAppRemote> program_{new testsupport::ScriptedAppRemote()};
    com::BusObjectTable programTable_{sdbus::createSessionBusConnection()};
    lumbrix::App app_{module_.Path(),
                      std::make_shared<com::BusObjectTable>(sdbus::createSessionBusConnection())};
    bool published_ = false;
};

TEST_F(AppBusTest, NoProgramMeansNotRunning) {
    const auto found = app_.FindAppRemote();
    EXPECT_FALSE(found.remote);
    EXPECT_FALSE(found.signedIn);
}

TEST_F(AppBusTest, SignedInProgramHandsOverTextsAndPlacesAndTakesCalls) {
    program_->SetSignedIn(true);
    PublishProgram();
    const auto found = app_.FindAppRemote();
    ASSERT_TRUE(found.remote);
    EXPECT_TRUE(found.signedIn);

    EXPECT_TRUE(app_.FetchTexts(found.remote));
    for (const auto& [id, text] : kProgramTexts) EXPECT_EQ(app_.GetText(id), text) << id;
    EXPECT_THAT(
        app_.FetchAnswerPlaces(found.remote),
        ElementsAre(lumbrix::AnswerPlace{L"soft", L"This computer", L"sip:alice@lab.example"},
                    lumbrix::AnswerPlace{L"desk", L"Desk phone", L"sip:alice-desk@lab.example"}));
    EXPECT_EQ(found.remote->PlaceCallUsingAnswerPlace(L"201", L"desk"), com::S_OK);
    ASSERT_EQ(program_->Placed().size(), 1u);
    EXPECT_EQ(program_->Placed()[0].answerPlace, L"desk");
}

TEST_F(AppBusTest, SignedOutProgramIsFoundButRefusesCallsAndPlaces) {
    PublishProgram();
    const auto found = app_.FindAppRemote();
    ASSERT_TRUE(found.remote);
    EXPECT_FALSE(found.signedIn);
    EXPECT_EQ(found.remote->PlaceCall(L"201"), com::S_FALSE);
    try {
        app_.FetchAnswerPlaces(found.remote);
        FAIL() << "no exception";
    } catch (const com::_com_error& error) {
        EXPECT_EQ(error.Error(), com::E_FAIL);
        EXPECT_EQ(error.Iid(), com::IAppRemote::kIid);
    }
    EXPECT_TRUE(program_->Placed().empty());
}

}  // namespace
