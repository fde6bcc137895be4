// A presence document kept packed answers every question as the document it was packed from.
#include "sip_manager/bodies/packedpresencedocument.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include "sip_manager/bodies/pidfcontents.h"

namespace mdl {
namespace {

using TextGetter = bool (PidfData::*)(std::wstring&) const;
using FlagGetter = bool (PidfData::*)(bool&) const;

// Each getter is held as a member pointer so that one loop can put the same question to the plain
// data and to the packed document. A text getter missing here is checked only through the
// comparison of the whole PidfData.
const std::pair<const char*, TextGetter> kTextGetters[] = {
    {"note", &PidfData::GetNote},
    {"activity", &PidfData::GetActivity},
    {"until", &PidfData::GetUntil},
    {"available", &PidfData::GetAvailable},
    {"role", &PidfData::GetRole},
    {"future presence access", &PidfData::GetFuturePresenceAccess},
    {"card", &PidfData::GetCard},
    {"icon", &PidfData::GetIcon},
    {"exchange", &PidfData::GetExchange},
    {"collaboration capability", &PidfData::GetCollaborationCapability},
    {"contact status", &PidfData::GetContactStatus}};
// The collaboration flag, calendar event and preferred URI have other signatures or no output
// argument, so they fit neither table and are compared only as part of the whole data.
const std::pair<const char*, FlagGetter> kFlagGetters[] = {
    {"in list", &PidfData::GetInList},
    {"addable", &PidfData::GetAddable},
    {"removable", &PidfData::GetRemovable},
    {"editable", &PidfData::GetEditable},
    {"note updatable", &PidfData::GetNoteUpdatable},
    {"role updatable", &PidfData::GetRoleUpdatable},
    {"activity updatable", &PidfData::GetActivityUpdatable}};

// Filling through a callback lets a finished tuple be written in place as an argument of AddTuple.
PidfTuple Tuple(const std::wstring& id, const std::function<void(PidfTuple&)>& fill) {
    PidfTuple tuple(id);
    fill(tuple);
    return tuple;
}

PidfDevice Device(const std::wstring& id, const std::function<void(PidfDevice&)>& fill) {
    PidfDevice device(id);
    fill(device);
    return device;
}

// Ranges are added in the order given and without any check, so a test can pass bounds such as -1
// or 70000.
PidfField Field(const std::wstring& id, const std::wstring& value,
                std::vector<PidfField::Range> ranges) {
    PidfField field;
    field.SetId(id);
    field.SetValue(value);
    for (const auto& [first, last] : ranges) field.AddRange(first, last);
    return field;
}

// Every member of the person data, texts beyond the basic plane and 7-bit codes included.
void FillPerson(PidfData& data) {
    // The last character lies beyond U+FFFF: it takes two units where wchar_t has 16 bits and one
    // where it has 32.
    data.SetNote(L"back at 3 \u00e9t\u00e9 \U0001F600");
    data.SetActivity(L"on-the-phone");
    data.SetUntil(L"2026-12-16T17:00:00Z");
    // Set but empty is not the same as absent: the getter has to return true with an empty text
    // after unpacking.
    data.SetAvailable(L"");
    data.SetRole(L"Sales");
    data.SetFuturePresenceAccess(L"granted");
    data.SetPreferredUri(sip::Uri("sip:Anna%20B@Example.COM:5070;transport=tcp;intercom=true"));
    // A length of 300 does not fit into a single byte.
    data.SetCard(std::wstring(300, L'c'));
    data.SetIcon(L"https://lab/icon?a=1&b=2");
    data.SetExchange(L"busy{until 5}");
    data.SetCollaboration(true);
    data.SetCollaborationCapability(L"FULL_COLLABORATION");
    data.SetCalendarEvent({L"2026-12-16T16:00:00Z", L""});
    data.SetInList(true);
    data.SetContactStatus(L"online");
    // True and false are mixed among the flags, so a flag that comes back as its neighbour or as
    // merely "present" shows up.
    data.SetAddable(false);
    data.SetRemovable(true);
    data.SetEditable(false);
    data.SetNoteUpdatable(true);
    data.SetRoleUpdatable(false);
    data.SetActivityUpdatable(true);
}

void FillParts(PidfContents& doc) {
    doc.AddTuple(L"a", Tuple(L"a", [](PidfTuple& t) {
                     t.SetOpen(true);
                     t.SetDeviceId(L"d1");
                     t.SetMessaging(false);
                     t.SetSms(true);
                     t.SetDuplex(PidfTuple::sendOnly);
                     t.SetAudio(false);
                     t.SetDescription(L"desk \u260E");
                     t.SetContact(sip::Uri("sip:anna@example.com;gr=urn:uuid:1?Subject=x%20y"));
                 }));
    // The key in the document and the tuple's own id differ on purpose; both have to survive
    // packing, as for device "d2" and field "empty" below.
    doc.AddTuple(L"b", Tuple(L"other id", [](PidfTuple&) {}));
    // The duplex mode is a plain int, and a value outside the known modes must come back
    // unchanged, sign included.
    doc.AddTuple(L"c", Tuple(L"c", [](PidfTuple& t) { t.SetDuplex(-7); }));
    doc.AddDevice(L"d1", Device(L"d1", [](PidfDevice& d) {
                      d.SetDeviceId(L"d1");
                      d.SetIdle(true);
                  }));
    doc.AddDevice(L"d2", Device(L"own", [](PidfDevice& d) { d.SetIdle(false); }));
    doc.AddDevice(L"d3", Device(L"d3", [](PidfDevice&) {}));
    // The second range has a negative start and an end above 65535, so neither bound may be
    // narrowed to 16 bits or made unsigned.
    doc.AddField(L"vCard:EMAIL", Field(L"vCard:EMAIL", L"anna@example.com", {{0, 3}, {-1, 70000}}));
    doc.AddField(L"empty", Field(L"another", L"", {}));
}

TEST(PackedPresenceDocumentTest, AnswersEveryQuestionAsTheDocumentItWasPackedFrom) {
    struct Case {
        const char* what;
        // The document's text to read, or none for one built by `build`.
        std::string text;
        std::function<void(PidfContents&)> build;
    };
    // The cases separate a document with no person, where GetData gives null, from one with a
    // person that has nothing set, and combine parts with and without a person.
    const Case cases[] = {
        {"nothing", "", [](PidfContents&) {}},
        {"an empty person", "", [](PidfContents& doc) { doc.NewData(); }},
        {"every member and part", "",
         [](PidfContents& doc) {
             FillPerson(*doc.NewData());
             FillParts(doc);
         }},
        {"parts without a person", "", FillParts},
        {"a list member's document as the server writes it",
         "<?xml version=\"1.0\" encoding=\"UTF-8\"?><presence "
         "xmlns=\"urn:ietf:params:xml:ns:pidf\" "
         "xmlns:dm=\"urn:ietf:params:xml:ns:pidf:data-model\" "
         "xmlns:tp=\"http://www.orlisk.com/orlisk-presence\" "
         "entity=\"sip:anna@127.0.0.1\"><tuple id=\"t1\"><status><basic>closed</basic>"
         "</status></tuple><dm:person id=\"p1\"><tp:preferred-uri>sip:anna@127.0.0.1"
         "</tp:preferred-uri></dm:person></presence>",
         [](PidfContents&) {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto made = c.text.empty()
                              ? std::make_unique<PidfContents>()
                              : std::make_unique<PidfContents>(sip::HeaderFieldValue(c.text),
                                                               PidfContents::GetStaticType());
        PidfContents& doc = *made;
        c.build(doc);
        // This call also has a document made from text read before it is packed below; the pointer
        // is null when there is no person.
        const PidfData* data = doc.GetData();
        // A copy is whole on its own.
        const PackedPresenceDocument original(doc);
        const PackedPresenceDocument packed = original;

        PidfData unpacked;
        // The marker serves both outcomes. Without a person GetData must return false and leave it
        // in place; with one the whole object must be replaced, since the empty person has no note
        // and would otherwise compare unequal.
        unpacked.SetNote(L"untouched");
        ASSERT_EQ(packed.GetData(unpacked), data != nullptr);
        EXPECT_EQ(
            unpacked, data ? *data : [] {
                PidfData untouched;
                untouched.SetNote(L"untouched");
                return untouched;
            }());
        for (const auto& [name, get] : kTextGetters) {
            // Both texts start out the same, so when the member is absent the packed getter must
            // leave its output alone just as the plain one does.
            std::wstring expected = L"unset", text = L"unset";
            const bool has = data && (data->*get)(expected);
            EXPECT_EQ(packed.GetText(get, text), has) << name;
            EXPECT_EQ(text, expected) << name;
        }
        for (const auto& [name, get] : kFlagGetters) {
            bool expected = false, flag = false;
            const bool has = data && (data->*get)(expected);
            EXPECT_EQ(packed.GetFlag(get, flag), has) << name;
            EXPECT_EQ(flag, expected) << name;
        }
        EXPECT_EQ(packed.GetTuples(), doc.GetTuples());
        EXPECT_EQ(packed.GetDevices(), doc.GetDevices());
        EXPECT_EQ(packed.GetFields(), doc.GetFields());
    }
}

// Setting the flag to false and never setting it give the same answer from IsCollaboration, so the
// packed form need not tell the two apart.
TEST(PackedPresenceDocumentTest, ACollaborationFlagThatIsFalseReadsAsNoCollaboration) {
    PidfContents doc;
    doc.NewData()->SetCollaboration(false);
    PidfData unpacked;
    ASSERT_TRUE(PackedPresenceDocument(doc).GetData(unpacked));
    EXPECT_FALSE(unpacked.IsCollaboration());
}

}  // namespace
}  // namespace mdl
