/*
 * Converts contact records to the XML bodies of the contact API and fills records from the
 * server's answers. Writing is plain string appending in a fixed element order. Reading is driven
 * by tables: each RecordFields maps element names to members or to a maker of the token for a
 * child element. Read hands the outermost table to ParseSaxDocument; that table matches the root
 * element, whose own table then fills the same record, while nested records are built apart and
 * handed to their parent. The tables hold references to one another, so each lives in a
 * function-local static.
 */
#include "engine/contacts/contactdocumentxml.h"

#include "engine/contacts/recordtoken.h"
#include "orliskutils/stringutils.h"
#include "xml/parsesaxdocument.h"

namespace mdl::contact {

namespace {

constexpr std::string_view kDeclaration =
    R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";

// The personal contact API is strict about its booleans; the server contact API is not.
bool IsExactlyTrue(const std::wstring& text) { return text == L"true"; }
// Only the case is free: "True" and "TRUE" pass, "1" and "yes" do not.
bool IsTrueInAnyCase(const std::wstring& text) { return orlisk::EqualsNoCase(L"TRUE", text); }

// `text` is escaped but `name` is written as it stands, so it must already be a valid XML name. A
// company of "A & B" becomes <company>A &amp; B</company>; empty text still gives a start and an
// end tag.
void AppendElement(std::string& out, std::string_view name, std::wstring_view text) {
    out.append("<").append(name).append(">");
    out.append(orlisk::XmlEscapeUtf8(text));
    out.append("</").append(name).append(">");
}

// An empty string gives no element at all, so the body cannot tell a field that was emptied from
// one never filled.
void AppendIfSet(std::string& out, std::string_view name, std::wstring_view text) {
    if (!text.empty()) AppendElement(out, name, text);
}

// False is written out too. The lower case matters: it is the one spelling that IsExactlyTrue
// accepts on the way back.
void AppendFlag(std::string& out, std::string_view name, bool value) {
    AppendElement(out, name, value ? L"true" : L"false");
}

// A record nested in its parent's record, handed over at its end tag.
template <typename Child, typename Parent>
typename RecordFields<Parent>::ChildMaker Nested(const RecordFields<Child>& fields,
                                                 void (*handOver)(Parent&, const Child&)) {
    // `fields` is captured by reference and must outlive the maker, which the static tables do.
    // Every start tag gets a new Child, so repeated elements never share values, and the captured
    // `parent` keeps the outer record alive until the hand-over. Callers spell out the template
    // arguments because a lambda does not deduce the function pointer type.
    return [&fields, handOver](const std::shared_ptr<Parent>& parent, const SaxAttributes&) {
        return std::make_shared<RecordToken<Child>>(
            std::make_shared<Child>(), fields,
            [parent, handOver](const Child& child) { handOver(*parent, child); });
    };
}

// The element below the document that holds the record itself.
template <typename Record>
typename RecordFields<Record>::ChildMaker Same(const RecordFields<Record>& fields) {
    // No new record and no hand-over: the inner element writes straight into the record its parent
    // element was given.
    return [&fields](const std::shared_ptr<Record>& record, const SaxAttributes&) {
        return std::make_shared<RecordToken<Record>>(record, fields);
    };
}

const RecordFields<PhoneNumber>& PhoneNumberFields() {
    // Built on the first call, so a table that refers to another one finds it ready whatever the
    // order of static initialisation. The names match those ContactDocumentToXml writes for a
    // number; change both together.
    static const RecordFields<PhoneNumber> fields{
        .texts = {{L"abbreviatednumber", &PhoneNumber::abbreviatedNumber},
                  {L"phoneNumber", &PhoneNumber::number},
                  {L"type", &PhoneNumber::type}},
        .flags = {{L"preferredNumber", &PhoneNumber::preferred}},
        .isTrue = IsExactlyTrue,
    };
    return fields;
}

// A new field needs an entry here and a line in ContactDocumentToXml, otherwise it is lost in one
// direction.
const RecordFields<ContactDocument>& PersonalContactFields() {
    using C = ContactDocument;
    static const RecordFields<C> fields{
        .texts = {{L"cid", &C::cid},
                  {L"city", &C::city},
                  {L"company", &C::company},
                  {L"country", &C::country},
                  {L"department", &C::department},
                  {L"email", &C::email},
                  {L"firstname", &C::firstname},
                  {L"lastname", &C::lastname},
                  {L"ownerType", &C::ownerType},
                  {L"postalcode", &C::postalcode},
                  {L"contactStatus", &C::contactStatus},
                  {L"speeddial", &C::speeddial},
                  {L"street", &C::street}},
        .flags = {{L"showInDefaultContactList", &C::showInDefaultContactList}},
        .isTrue = IsExactlyTrue,
        .children = {{L"phoneNumbers",
                      Nested<PhoneNumber, C>(PhoneNumberFields(),
                                             [](C& contact, const PhoneNumber& number) {
                                                 // Despite the plural name each phoneNumbers element
                                                 // is one number, so two elements add two entries in
                                                 // document order. Numbers already in the record stay
                                                 // in front of them.
                                                 contact.phoneNumbers.push_back(number);
                                             })}},
    };
    return fields;
}

// The level above the record: its single entry is the root element. It has no flags, so it needs
// no isTrue.
const RecordFields<ContactDocument>& PersonalContactDocumentFields() {
    static const RecordFields<ContactDocument> fields{
        .children = {{L"personal_contact", Same(PersonalContactFields())}},
    };
    return fields;
}

const RecordFields<ContactStatus>& ContactAttributesFields() {
    static const RecordFields<ContactStatus> fields{
        .children = {{L"contactStatus",
                      [](const std::shared_ptr<ContactStatus>& status, const SaxAttributes&) {
                          // A plain entry in `.texts` could fill `status` but not raise `set`, so
                          // this element has a token of its own whose callback does both.
                          return std::make_shared<XmlToken<std::wstring>>(
                              [status](const std::wstring& text) {
                                  status->status = text;
                                  status->set = true;
                              });
                      }}},
    };
    return fields;
}

const RecordFields<ContactStatus>& ContactAttributesDocumentFields() {
    static const RecordFields<ContactStatus> fields{
        .children = {{L"contactAttributes", Same(ContactAttributesFields())}},
    };
    return fields;
}

using Presence = ServerContactDocument::Presence;
using Activity = Presence::Activity;

const RecordFields<Activity>& ActivityFields() {
    static const RecordFields<Activity> fields{
        .texts = {{L"expiration", &Activity::expiration}, {L"id", &Activity::id}},
        .flags = {{L"available", &Activity::available}},
        .isTrue = IsTrueInAnyCase,
    };
    return fields;
}

const RecordFields<Presence>& CapabilitiesFields() {
    static const RecordFields<Presence> fields{
        .children = {{L"capability",
                      [](const std::shared_ptr<Presence>& presence, const SaxAttributes&) {
                          return std::make_shared<XmlToken<std::wstring>>(
                              [presence](const std::wstring& text) {
                                  // Each capability element adds one entry, in document order and
                                  // with duplicates kept; an entry in `.texts` is tied to a single
                                  // string member.
                                  presence->capabilities.push_back(text);
                              });
                      }}},
    };
    return fields;
}

// The two children differ in kind. "activity" is a record of its own, copied in when complete, so
// a second one replaces the first. "capabilities" is only a wrapper in the XML, so Same keeps
// filling this Presence through it.
const RecordFields<Presence>& PresenceFields() {
    static const RecordFields<Presence> fields{
        .texts = {{L"activityAccess", &Presence::activityAccess},
                  {L"futurePresenceAccess", &Presence::futurePresenceAccess},
                  {L"note", &Presence::note},
                  {L"noteAccess", &Presence::noteAccess},
                  {L"role", &Presence::role},
                  {L"roleAccess", &Presence::roleAccess}},
        .flags = {{L"available", &Presence::available}, {L"idle", &Presence::idle}},
        .isTrue = IsTrueInAnyCase,
        .children = {{L"activity", Nested<Activity, Presence>(
                                       ActivityFields(),
                                       [](Presence& p, const Activity& a) { p.activity = a; })},
                     {L"capabilities", Same(CapabilitiesFields())}},
    };
    return fields;
}

// "preferredNumber" is text here, whereas the element of that name in a personal contact's phone
// number is a flag.
const RecordFields<ServerContactDocument>& ServerContactFields() {
    using S = ServerContactDocument;
    static const RecordFields<S> fields{
        .texts = {{L"company", &S::company},
                  {L"contactStatus", &S::contactStatus},
                  {L"firstname", &S::firstname},
                  {L"image", &S::image},
                  {L"lastname", &S::lastname},
                  {L"preferredNumber", &S::preferredNumber},
                  {L"type", &S::type},
                  {L"vcard", &S::vcard}},
        .flags = {{L"collaboration", &S::collaboration},
                  {L"inCall", &S::inCall},
                  {L"inlist", &S::inlist}},
        .isTrue = IsTrueInAnyCase,
        .children = {{L"presence", Nested<Presence, S>(PresenceFields(),
                                                       [](S& contact, const Presence& presence) {
                                                           // Replaces the whole presence, so nothing of an
                                                           // earlier presence element survives, not even fields
                                                           // the later one lacks.
                                                           contact.presence = presence;
                                                       })}},
    };
    return fields;
}

const RecordFields<ServerContactDocument>& ServerContactDocumentFields() {
    static const RecordFields<ServerContactDocument> fields{
        .children = {{L"contact",
                      [](const std::shared_ptr<ServerContactDocument>& document,
                         const SaxAttributes& attributes) {
                          // The id is an attribute of the contact element, and only the maker is
                          // given the attributes, so it is taken here before the token for the
                          // content exists. Without the attribute the document keeps the id it
                          // had.
                          if (auto id = attributes.GetValueByQualifiedName(L"id")) {
                              document->id = *id;
                          }
                          return std::make_shared<RecordToken<ServerContactDocument>>(
                              document, ServerContactFields());
                      }}},
    };
    return fields;
}

// Wraps the record in the token for the document level and runs the parser over the body.
// Exceptions are not caught here and reach the caller of the public reader.
template <typename Record>
void Read(std::wstring_view readerName, std::string_view body,
          const std::shared_ptr<Record>& record, const RecordFields<Record>& documentFields) {
    ParseSaxDocument(readerName, body,
                     std::make_shared<RecordToken<Record>>(record, documentFields));
}

}  // namespace

// The order of the calls below is the order of the elements in the body. `contact` must not be
// null.
std::string ContactDocumentToXml(const std::shared_ptr<ContactDocument>& contact) {
    std::string out(kDeclaration);
    // The rdf and vCard prefixes are declared although the elements written here use only the
    // default namespace; they belong to the expected bytes.
    out.append(R"(<personal_contact xmlns=")")
        .append(kContactApiNamespace)
        .append(R"(" xmlns:rdf="http://www.w3.org/1999/02/22-rdf-syntax-ns#")")
        .append(R"( xmlns:vCard="http://www.w3.org/2001/vcard-rdf/3.0#">)");
    // cid and the flag after it are written even when empty or false; the remaining text fields
    // only when filled.
    AppendElement(out, "cid", contact->cid);
    AppendFlag(out, "showInDefaultContactList", contact->showInDefaultContactList);
    AppendIfSet(out, "contactStatus", contact->contactStatus);
    AppendIfSet(out, "city", contact->city);
    AppendIfSet(out, "company", contact->company);
    AppendIfSet(out, "country", contact->country);
    AppendIfSet(out, "department", contact->department);
    AppendIfSet(out, "email", contact->email);
    AppendIfSet(out, "firstname", contact->firstname);
    AppendIfSet(out, "lastname", contact->lastname);
    AppendIfSet(out, "postalcode", contact->postalcode);
    AppendIfSet(out, "speeddial", contact->speeddial);
    AppendIfSet(out, "street", contact->street);
    // There is no element around the list. A number "123" that is not preferred and has no other
    // text gives
    // <phoneNumbers><phoneNumber>123</phoneNumber><preferredNumber>false</preferredNumber></phoneNumbers>.
    for (const PhoneNumber& number : contact->phoneNumbers) {
        out.append("<phoneNumbers>");
        AppendIfSet(out, "abbreviatednumber", number.abbreviatedNumber);
        AppendIfSet(out, "phoneNumber", number.number);
        AppendFlag(out, "preferredNumber", number.preferred);
        AppendIfSet(out, "type", number.type);
        out.append("</phoneNumbers>");
    }
    out.append("</personal_contact>");
    return out;
}

std::string ContactStatusToXml(const ContactStatus& status) {
    std::string out(kDeclaration);
    out.append(R"(<contactAttributes xmlns=")").append(kContactApiNamespace).append(R"(">)");
    // `set` decides, not the text: a set but empty status is written as an empty contactStatus
    // element.
    if (status.set) AppendElement(out, "contactStatus", status.status);
    out.append("</contactAttributes>");
    return out;
}

void ReadContactDocument(std::wstring_view readerName, std::string_view body,
                         const std::shared_ptr<ContactDocument>& document) {
    Read(readerName, body, document, PersonalContactDocumentFields());
}

void ReadContactStatus(std::wstring_view readerName, std::string_view body,
                       const std::shared_ptr<ContactStatus>& status) {
    Read(readerName, body, status, ContactAttributesDocumentFields());
}

void ReadServerContactDocument(std::wstring_view readerName, std::string_view body,
                               const std::shared_ptr<ServerContactDocument>& document) {
    Read(readerName, body, document, ServerContactDocumentFields());
}

}  // namespace mdl::contact
