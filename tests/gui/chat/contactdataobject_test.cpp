// The payload of a dragged contact: a token of this process, never an address, refused unless
// it names a contact of a drag under way.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>

#include <wx/clipbrd.h>

#include "chat/contactdataobject.h"
#include "engine/core/individualcontact.h"
#include "engine/core/remoteid.h"
#include "sipstack/message/nameaddr.h"

namespace {

// Makes a new object at each call, so two calls give contacts with equal addresses that are still
// different contacts; the tests compare pointers.
std::shared_ptr<mdl::Contact> Bob() {
    const sip::NameAddr bob("<sip:bob@lab.test>");
    return std::make_shared<mdl::IndividualContact>(nullptr, bob, mdl::RemoteId(bob, false));
}

// Sizes the buffer with GetDataSize before GetDataHere fills it; a refusal marks the test failed
// without stopping it.
std::string BytesOf(const gui::ContactDataObject& object) {
    std::string bytes(object.GetDataSize(), '\0');
    EXPECT_TRUE(object.GetDataHere(bytes.data()));
    return bytes;
}

TEST(ContactDataObject, CarriesATokenThatNamesTheDraggedContact) {
    const auto bob = Bob();
    const gui::ContactDataObject source(bob);
    EXPECT_EQ(source.GetFormat().GetId(), "gui::ContactDataFormat");
    EXPECT_EQ(source.GetFormatCount(), 1u);
    const std::string bytes = BytesOf(source);
    ASSERT_EQ(bytes.size(), gui::ContactDataObject::kTokenBytes);
    // Eight zero bytes stand for no token, a payload that the next test expects SetData to refuse.
    EXPECT_NE(bytes, std::string(8, '\0'));
    // Looks for the pointer's bytes, in memory order, at any offset of the payload.
    const auto address = reinterpret_cast<std::uintptr_t>(bob.get());
    EXPECT_EQ(bytes.find(std::string(reinterpret_cast<const char*>(&address), sizeof address)),
              std::string::npos)
        << "no address travels";

    // The receiving end starts without a contact and gets one only by resolving the token, which
    // needs `source` to be alive still.
    gui::ContactDataObject target;
    EXPECT_EQ(target.GetContact(), nullptr);
    ASSERT_TRUE(target.SetData(target.GetFormat(), bytes.size(), bytes.data()));
    EXPECT_EQ(target.GetContact(), bob);
    // Two drags of one contact have tokens of their own.
    EXPECT_NE(BytesOf(gui::ContactDataObject(bob)), bytes);
}

TEST(ContactDataObject, RefusesForeignDataAndContactsNoLongerDragged) {
    const auto bob = Bob();
    // Held by pointer so that the test can end the drag midway by destroying the object.
    auto source = std::make_unique<gui::ContactDataObject>(bob);
    const std::string bytes = BytesOf(*source);
    std::string unknown = bytes;
    // XOR with a value other than zero changes the byte for certain, so the token keeps its length
    // but differs from the issued one.
    unknown[0] = static_cast<char>(unknown[0] ^ 0x5a);
    struct Case {
        const char* name;
        wxDataFormat format;
        std::string data;
    };
    // The first two cases put valid bytes under a wrong format, the others wrong bytes under the
    // right format, so each refusal has a single cause.
    const Case cases[] = {
        {"another format", wxDataFormat("application/x-other"), bytes},
        {"plain text", wxDataFormat(wxDF_UNICODETEXT), bytes},
        {"a 4-byte reference", wxDataFormat("gui::ContactDataFormat"), bytes.substr(0, 4)},
        {"one byte short", wxDataFormat("gui::ContactDataFormat"), bytes.substr(0, 7)},
        {"one byte more", wxDataFormat("gui::ContactDataFormat"), bytes + "x"},
        {"an unknown token", wxDataFormat("gui::ContactDataFormat"), unknown},
        {"no token", wxDataFormat("gui::ContactDataFormat"), std::string(8, '\0')},
    };
    gui::ContactDataObject target;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_FALSE(target.SetData(c.format, c.data.size(), c.data.data()));
        EXPECT_EQ(target.GetContact(), nullptr);
    }

    // The drag ended: its token names nothing any more.
    source.reset();
    EXPECT_FALSE(target.SetData(target.GetFormat(), bytes.size(), bytes.data()));
    // The contact went away while its drag was under way.
    auto carol = Bob();
    // This drag lives to the end of the test, so only the contact's own end can make the lookups
    // below fail.
    const gui::ContactDataObject carolsDrag(carol);
    const std::string carolsBytes = BytesOf(carolsDrag);
    ASSERT_TRUE(target.SetData(target.GetFormat(), carolsBytes.size(), carolsBytes.data()));
    carol.reset();
    EXPECT_EQ(target.GetContact(), nullptr);
    gui::ContactDataObject late;
    EXPECT_FALSE(late.SetData(late.GetFormat(), carolsBytes.size(), carolsBytes.data()));
}

TEST(ContactDataObject, TravelsThroughTheSystemsDataTransfer) {
    const auto bob = Bob();
    ASSERT_TRUE(wxTheClipboard->Open());
    // The clipboard takes ownership of the object, so the test must not delete it.
    EXPECT_TRUE(wxTheClipboard->SetData(new gui::ContactDataObject(bob)));
    wxTheClipboard->Close();
    ASSERT_TRUE(wxTheClipboard->Open());
    gui::ContactDataObject received;
    EXPECT_TRUE(wxTheClipboard->IsSupported(received.GetFormat()));
    EXPECT_TRUE(wxTheClipboard->GetData(received));
    EXPECT_EQ(received.GetContact(), bob);
    // The test still holds bob, so the null expected below comes from the end of the drag and not
    // of the contact.
    wxTheClipboard->Clear();
    wxTheClipboard->Close();
    EXPECT_EQ(received.GetContact(), nullptr) << "the clipboard's object, the drag, is gone";
}

}  // namespace
