// Dialog-info documents (RFC 4235) with the server's history extension, and the dialog record.
#include "sip_manager/bodies/dialoginfocontents.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>

#include "core/sip_manager/bodies/receivedbody.h"
#include "sip_manager/bodies/bodynamespaces.h"
#include "sipstack/message/contentsfactorybase.h"
#include "sipstack/message/parseexception.h"

namespace mdl {
namespace {

using testing::ExpectVersionRefused;
using testing::Received;
using testing::Unread;

constexpr std::string_view kDialogInfoType = "application/dialog-info+xml";

std::string DialogInfoDocument(const std::string& inner, const std::string& root =
                                                             "version=\"7\" state=\"full\" "
                                                             "entity=\"sip:alice@example.com\"") {
    return "<?xml version=\"1.0\"?>\n<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\" "
           "xmlns:h=\"http://www.orlisk.com/dialog-info\" " +
           root + ">\n" + inner + "</dialog-info>\n";
}

// RFC 4235 section 4.1's example dialog, extended with the attributes the server sends.
const std::string kRfcDialog =
    "<dialog id=\"as7d900as8\" call-id=\"a84b4c76e66710\" local-tag=\"1928301774\" "
    "remote-tag=\"456248\" direction=\"initiator\">\n"
    "  <state event=\"remote-bye\" code=\"486\">\n    confirmed\n  </state>\n"
    "  <duration>274</duration>\n"
    "  <replaces call-id=\"hg287s98s89\" local-tag=\"6762h7\" remote-tag=\"09087\"/>\n"
    "  <referred-by display-name=\"Bob\">sip:bob@example.com</referred-by>\n"
    "  <local><identity display-name=\"Alice\">sip:alice@example.com</identity>\n"
    "    <target uri=\"sip:alice@pc33.example.com\"><param pname=\"aptype\" pval=\"desktop\"/>"
    "<param pname=\"aptype\" pval=\"second\"/></target></local>\n"
    "  <remote><identity display-name=\"Carol\">sip:+4611@example.com;user=phone</identity>\n"
    "    <target uri=\"sip:carol@pc.example.com\"><param pname=\"subject\" pval=\"Hi\"/></target>"
    "</remote>\n"
    "</dialog>\n";

TEST(DialogInfoContentsTest, IsBuiltFromAReceivedMessageByItsType) {
    EXPECT_NE(sip::ContentsFactoryBase::find(DialogInfoContents::GetStaticType()), nullptr);
    const auto body = Received<DialogInfoContents>(kDialogInfoType, DialogInfoDocument(kRfcDialog));
    EXPECT_FALSE(body->isParsed());
    EXPECT_EQ(body->GetVersion(), 7);
    EXPECT_EQ(body->GetState(), DialogInfoContents::full);
}

TEST(DialogInfoContentsTest, ReadsEveryMemberOfADialog) {
    const auto body = Received<DialogInfoContents>(kDialogInfoType, DialogInfoDocument(kRfcDialog));
    body->GetVersion();
    const auto dialogs = body->GetDialogs();
    ASSERT_EQ(dialogs.size(), 1u);
    const DialogInfo& d = dialogs.at(L"as7d900as8");
    // Set, so that a getter that answers false leaves a defined value behind.
    DialogInfo::State state{};
    DialogInfo::Event event{};
    DialogInfo::Direction direction{};
    std::int32_t number = 0;
    std::wstring text;
    sip::Uri uri;
    EXPECT_TRUE(d.GetState(state));
    EXPECT_EQ(state, DialogInfo::confirmed);
    EXPECT_TRUE(d.GetEvent(event));
    EXPECT_EQ(event, DialogInfo::remote_bye);
    EXPECT_TRUE(d.GetCode(number));
    EXPECT_EQ(number, 486);
    EXPECT_TRUE(d.GetDuration(number));
    EXPECT_EQ(number, 274);
    EXPECT_TRUE(d.GetDirection(direction));
    EXPECT_EQ(direction, DialogInfo::initiator);
    EXPECT_TRUE(d.GetCallId(text));
    EXPECT_EQ(text, L"a84b4c76e66710");
    EXPECT_TRUE(d.GetLocalTag(text));
    EXPECT_EQ(text, L"1928301774");
    EXPECT_TRUE(d.GetRemoteTag(text));
    EXPECT_EQ(text, L"456248");
    EXPECT_TRUE(d.GetLocalIdentity(uri));
    EXPECT_EQ(uri, sip::Uri("sip:alice@example.com"));
    EXPECT_TRUE(d.GetLocalDisplayName(text));
    EXPECT_EQ(text, L"Alice");
    EXPECT_TRUE(d.GetLocalTarget(uri));
    EXPECT_EQ(uri, sip::Uri("sip:alice@pc33.example.com"));
    EXPECT_EQ(d.GetLocalTargetParams(), (DialogInfo::Params{{L"aptype", L"desktop"}}));
    EXPECT_TRUE(d.GetRemoteIdentity(uri));
    EXPECT_EQ(uri, sip::Uri("sip:+4611@example.com;user=phone"));
    EXPECT_TRUE(d.GetRemoteDisplayName(text));
    EXPECT_EQ(text, L"Carol");
    EXPECT_TRUE(d.GetRemoteTarget(uri));
    EXPECT_EQ(uri, sip::Uri("sip:carol@pc.example.com"));
    EXPECT_EQ(d.GetRemoteTargetParams(), (DialogInfo::Params{{L"subject", L"Hi"}}));
    DialogHistory history;
    EXPECT_FALSE(d.GetHistory(history));
}

struct DialogReadCase {
    const char* name;
    std::string inner;
    std::function<void(const DialogInfoContents::Dialogs&)> check;
};

DialogInfo::State StateOf(const DialogInfoContents::Dialogs& dialogs, const wchar_t* id) {
    DialogInfo::State state = DialogInfo::State(-1);
    dialogs.at(id).GetState(state);
    return state;
}

TEST(DialogInfoContentsTest, ReadsEachCase) {
    const DialogReadCase cases[] = {
        {"two dialogs by id",
         "<dialog id=\"b\"><state>early</state></dialog><dialog id=\"a\"><state>trying</state>"
         "</dialog>",
         [](const auto& dialogs) {
             ASSERT_EQ(dialogs.size(), 2u);
             EXPECT_EQ(dialogs.begin()->first, L"a");
             EXPECT_EQ(StateOf(dialogs, L"b"), DialogInfo::early);
         }},
        {"event without code, code of letters",
         "<dialog id=\"a\"><state event=\"remote-bye\">terminated</state></dialog>"
         "<dialog id=\"b\"><state event=\"Remote-Bye\" code=\"busy\">Confirmed</state></dialog>",
         [](const auto& dialogs) {
             DialogInfo::Event event;
             std::int32_t code = -1;
             EXPECT_TRUE(dialogs.at(L"a").GetEvent(event));
             EXPECT_EQ(event, DialogInfo::remote_bye);
             EXPECT_TRUE(dialogs.at(L"a").GetCode(code));
             EXPECT_EQ(code, 0);
             EXPECT_FALSE(dialogs.at(L"b").GetEvent(event));
             EXPECT_TRUE(dialogs.at(L"b").GetCode(code));
             EXPECT_EQ(code, 0);
             DialogInfo::State state;
             EXPECT_FALSE(dialogs.at(L"b").GetState(state));
         }},
        {"empty tags and odd direction",
         "<dialog id=\"a\" call-id=\"c\" local-tag=\"\" direction=\"sideways\"/>"
         "<dialog id=\"b\" local-tag=\"l\"/>",
         [](const auto& dialogs) {
             std::wstring tag;
             DialogInfo::Direction direction;
             std::int32_t code;
             EXPECT_FALSE(dialogs.at(L"a").GetLocalTag(tag));
             EXPECT_FALSE(dialogs.at(L"a").GetDirection(direction));
             EXPECT_FALSE(dialogs.at(L"a").GetCode(code));
             EXPECT_TRUE(dialogs.at(L"b").GetLocalTag(tag));
             EXPECT_EQ(tag, L"l");
         }},
        {"the called side, as RFC 4235 and as some peers spell it",
         "<dialog id=\"a\" direction=\"recipient\"/><dialog id=\"b\" direction=\"receiver\"/>",
         [](const auto& dialogs) {
             for (const wchar_t* id : {L"a", L"b"}) {
                 DialogInfo::Direction direction{};
                 EXPECT_TRUE(dialogs.at(id).GetDirection(direction));
                 EXPECT_EQ(direction, DialogInfo::receiver);
             }
         }},
        {"param outside a target",
         "<dialog id=\"a\"><remote><param pname=\"x\" pval=\"1\"/><target uri=\"sip:b@c\">"
         "<param pname=\"y\" pval=\"2\"/></target></remote></dialog>",
         [](const auto& dialogs) {
             EXPECT_EQ(dialogs.at(L"a").GetRemoteTargetParams(),
                       (DialogInfo::Params{{L"y", L"2"}}));
             EXPECT_TRUE(dialogs.at(L"a").GetLocalTargetParams().empty());
         }},
        {"history after its dialog",
         "<dialog id=\"d1\"/><h:history ref=\"d1\"><h:no-answer/>"
         "<h:diverted-by display-name=\"Carol\">sip:carol@example.com</h:diverted-by>"
         "<h:parked-by>sip:park@example.com</h:parked-by></h:history>",
         [](const auto& dialogs) {
             DialogHistory history;
             ASSERT_TRUE(dialogs.at(L"d1").GetHistory(history));
             EXPECT_EQ(history.ref, L"d1");
             ASSERT_EQ(history.entries.size(), 2u);
             EXPECT_EQ(history.entries[0].kind, DialogHistoryEntry::divertedBy);
             EXPECT_EQ(history.entries[0].party->displayName(), "Carol");
             EXPECT_EQ(history.entries[0].party->uri(), sip::Uri("sip:carol@example.com"));
             EXPECT_EQ(history.entries[1].kind, DialogHistoryEntry::parked);
         }},
        {"history inside or before its dialog is dropped",
         "<h:history ref=\"d2\"><h:parked>sip:p@example.com</h:parked></h:history>"
         "<dialog id=\"d1\"><h:history ref=\"d1\"><h:parked>sip:p@example.com</h:parked>"
         "</h:history></dialog><dialog id=\"d2\"/>",
         [](const auto& dialogs) {
             DialogHistory history;
             EXPECT_FALSE(dialogs.at(L"d1").GetHistory(history));
             EXPECT_FALSE(dialogs.at(L"d2").GetHistory(history));
         }},
        {"repeated id keeps the first",
         "<dialog id=\"a\"><state>early</state></dialog><dialog id=\"a\"><state>confirmed</state>"
         "</dialog>",
         [](const auto& dialogs) { EXPECT_EQ(StateOf(dialogs, L"a"), DialogInfo::early); }},
    };
    for (const DialogReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        const auto body =
            Received<DialogInfoContents>(kDialogInfoType, DialogInfoDocument(c.inner));
        body->GetVersion();
        c.check(body->GetDialogs());
    }
}

TEST(DialogInfoContentsTest, RefusesBrokenDocumentsWithTheirReason) {
    struct Case {
        const char* name;
        std::string text;
        const char* error;  // null: the parser's own text
    };
    const std::string full = DialogInfoDocument(kRfcDialog);
    const Case cases[] = {
        {"no version", DialogInfoDocument("", "state=\"full\" entity=\"sip:a@b\""),
         "Invalid version attribute"},
        {"version with space",
         DialogInfoDocument("", "version=\" 1\" state=\"full\" entity=\"sip:a@b\""),
         "Invalid version attribute"},
        {"capital state", DialogInfoDocument("", "version=\"1\" state=\"Full\" entity=\"sip:a@b\""),
         "Invalid notify state attribute"},
        {"no entity", DialogInfoDocument("", "version=\"1\" state=\"full\""), "Invalid uri"},
        {"dialog without id", DialogInfoDocument("<dialog call-id=\"x\"/>"),
         "Invalid id attribute"},
        {"history without ref", DialogInfoDocument("<h:history/>"), "Invalid ref attribute"},
        {"bad identity",
         DialogInfoDocument("<dialog id=\"a\"><local><identity>not a uri</identity></local>"
                            "</dialog>"),
         "Invalid uri"},
        {"bad target",
         DialogInfoDocument("<dialog id=\"a\"><remote><target uri=\"::\"/></remote></dialog>"),
         "Invalid uri"},
        {"bad duration", DialogInfoDocument("<dialog id=\"a\"><duration>long</duration></dialog>"),
         "Invalid duration attribute"},
        {"wrong namespace", "<dialog-info version=\"1\" state=\"full\" entity=\"sip:a@b\"/>",
         "DialogInfoContents::parse, invalid dialog-info document!"},
        {"truncated", full.substr(0, full.size() - 30), nullptr},
        {"empty", "", nullptr},
        {"external entity",
         "<!DOCTYPE d [<!ENTITY x SYSTEM \"http://192.0.2.1/x\">]>" + DialogInfoDocument("&x;"),
         nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectVersionRefused<DialogInfoContents>(c.text, c.error,
                                                 [](DialogInfoContents& body) { body.GetState(); });
    }
    auto party = Unread<DialogInfoContents>(
        DialogInfoDocument("<dialog id=\"a\"/><h:history ref=\"a\"><h:parked>a b c"
                           "</h:parked></h:history>"));
    EXPECT_THROW(party.GetVersion(), sip::ParseException);
}

TEST(DialogInfoContentsTest, EncodesNothingOfItsOwn) {
    DialogInfoContents body;
    EXPECT_EQ(body.getBodyData(), "");
    const auto received =
        Received<DialogInfoContents>(kDialogInfoType, DialogInfoDocument(kRfcDialog));
    const auto copy = received->clone();
    EXPECT_EQ(dynamic_cast<DialogInfoContents&>(*copy).GetVersion(), 7);
    EXPECT_EQ(copy->getBodyData(), DialogInfoDocument(kRfcDialog));
}

DialogInfo ReadOne(const std::string& inner) {
    const auto body = Received<DialogInfoContents>(kDialogInfoType, DialogInfoDocument(inner));
    body->GetVersion();
    return body->GetDialogs().begin()->second;
}

TEST(DialogInfoTest, EqualityLeavesOutCodeLocalTargetParamsAndHistory) {
    const DialogInfo base = ReadOne(kRfcDialog);
    EXPECT_EQ(DialogInfo(base), base);
    const std::pair<const char*, const char*> same[] = {
        {"code=\"486\"", "code=\"200\""},
        {"sip:alice@pc33.example.com", "sip:alice@elsewhere.example.com"},
        {"pval=\"desktop\"", "pval=\"mobile\""},
        {"</dialog>",
         "</dialog><h:history ref=\"as7d900as8\"><h:parked>sip:p@x</h:parked>"
         "</h:history>"},
    };
    const std::pair<const char*, const char*> different[] = {
        {"sip:carol@pc.example.com", "sip:carol@other.example.com"},
        {"remote-tag=\"09087\"", "remote-tag=\"1\""},
        {"<duration>274</duration>", ""},
        {"display-name=\"Bob\"", "display-name=\"Rob\""},
    };
    const auto changed = [](std::string text, const std::pair<const char*, const char*>& edit) {
        const std::size_t at = text.find(edit.first);
        EXPECT_NE(at, std::string::npos) << edit.first;
        return text.replace(at, std::string_view(edit.first).size(), edit.second);
    };
    for (const auto& edit : same)
        EXPECT_EQ(ReadOne(changed(kRfcDialog, edit)), base) << edit.second;
    for (const auto& edit : different)
        EXPECT_FALSE(ReadOne(changed(kRfcDialog, edit)) == base) << edit.second;
}

TEST(DialogInfoTest, AnIdAloneHasNothingElse) {
    const DialogInfo dialog(L"x");
    std::wstring text = L"keep";
    sip::Uri uri("sip:keep@example.com");
    EXPECT_EQ(dialog.GetId(), L"x");
    EXPECT_FALSE(dialog.GetCallId(text));
    EXPECT_FALSE(dialog.GetRemoteTarget(uri));
    EXPECT_EQ(text, L"keep");
    EXPECT_EQ(uri, sip::Uri("sip:keep@example.com"));
    EXPECT_TRUE(dialog.GetLocalTargetParams().empty());
}

TEST(DialogInfoTest, LogForm) {
    std::wostringstream bare;
    bare << DialogInfo(L"d7");
    EXPECT_EQ(bare.str(),
              L"{\n\tid: d7,\n\tlocalTargetParams: [\n\t],\n\tremoteTargetParams: [\n\t],\n}\n");
    std::wostringstream full;
    full << ReadOne(kRfcDialog);
    EXPECT_EQ(full.str(),
              L"{\n\tid: as7d900as8,\n\tcallId: a84b4c76e66710,\n\tevent: remote_bye, \n"
              L"\tlocalTargetParams: [\n\t\taptype: desktop,\n\t],\n"
              L"\tremoteTargetParams: [\n\t\tsubject: Hi,\n\t],\n}\n");
}

}  // namespace
}  // namespace mdl
