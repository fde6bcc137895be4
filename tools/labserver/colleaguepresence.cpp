/*
 * Copies a property tree into a PresencePublisher::Person in one pass. Some keys fill plain
 * members, while others become XML fragments appended to personExtras or tupleExtras, so the order
 * of the statements is the order of the elements. Keys are independent unless nested in one
 * another, except that "type" is read only when "inList" is there.
 */
#include "colleaguepresence.h"

#include <boost/property_tree/ptree.hpp>

#include "xmltext.h"

namespace labserver {

PresencePublisher::Person ColleaguePresence(const boost::property_tree::ptree& tree) {
    PresencePublisher::Person person;
    person.activity = tree.get<std::string>("activity", "");
    // Without "until" the presence is given as "never" expiring; the other plain fields stay empty
    // when absent.
    person.expiration = tree.get<std::string>("until", "never");
    person.available = tree.get<std::string>("available", "");
    person.note = tree.get<std::string>("note", "");
    person.role = tree.get<std::string>("role", "");
    // A reference, not a copy: what is appended here is already in the person returned.
    std::string& extras = person.personExtras;
    // get_optional tells an absent key from an empty one: "contactStatus": "" still writes an
    // element, no key writes none.
    if (const auto status = tree.get_optional<std::string>("contactStatus"))
        extras += Element("tp:contactStatus", *status);
    // Where the entry comes from: the directory unless "type" says otherwise (PERSONAL: the
    // user's own contact, which the user may edit).
    if (const auto inList = tree.get_optional<bool>("inList"))
        extras += "<tp:type inlist=\"" + std::string(*inList ? "true" : "false") + "\">" +
                  XmlEscape(tree.get<std::string>("type", "DIRECTORY")) + "</tp:type>";
    if (const auto access = tree.get_optional<std::string>("futurePresenceAccess"))
        extras += Element("tp:futurePresenceAccess", *access);
    // An event object that is there but lacks both keys still gives an element, with an empty
    // start-time and busy-type "Busy".
    if (const auto event = tree.get_child_optional("calendarEvent")) {
        extras += "<tp:calendar-event start-time=\"" +
                  XmlEscape(event->get<std::string>("start", "")) + "\" busy-type=\"" +
                  XmlEscape(event->get<std::string>("busyType", "Busy")) + "\"/>";
    }
    // The mailbox the client reads the colleague's calendar from, "{folder}" after it.
    if (const auto exchange = tree.get_optional<std::string>("exchange"))
        extras += Element("tp:exchange", *exchange);
    if (const auto name = tree.get_child_optional("fn")) {
        extras += "<tp:field id=\"vCard:FN\" m=\"" +
                  XmlEscape(name->get<std::string>("ranges", "")) + "\">" +
                  XmlEscape(name->get<std::string>("value", "")) + "</tp:field>";
    }
    // Further directory fields a search matched: [{"id": "vCard:Orgname", "value", "ranges"}].
    if (const auto fields = tree.get_child_optional("fields")) {
        // JSON array items have empty keys, so the data is in field.second. "id" has no default
        // and throws when missing, since it says which field the value belongs to; "ranges" and
        // "value" may be absent.
        for (const auto& field : *fields) {
            extras += "<tp:field id=\"" + XmlEscape(field.second.get<std::string>("id")) +
                      "\" m=\"" + XmlEscape(field.second.get<std::string>("ranges", "")) + "\">" +
                      XmlEscape(field.second.get<std::string>("value", "")) + "</tp:field>";
        }
    }
    // The card has its own member and is no part of the extras; without the key, the member keeps
    // its initial value.
    if (const auto card = tree.get_optional<std::string>("card")) person.card = *card;
    // The items are plain strings, so their text is the node's own data: ["a", "b"] gives two
    // update elements in that order.
    if (const auto updates = tree.get_child_optional("updates")) {
        for (const auto& update : *updates)
            extras += "<tp:update type=\"" + XmlEscape(update.second.data()) + "\"/>";
    }
    // A user of the collaboration service: "FULL_COLLABORATION" or "PARTIAL_COLLABORATION".
    if (const auto collaboration = tree.get_optional<std::string>("collaboration")) {
        // The text is "true" for either capability; a user without collaboration is described by
        // leaving the key out.
        extras += "<tp:collaboration capability=\"" + XmlEscape(*collaboration) +
                  "\">true</tp:collaboration>";
    }
    if (const auto preferred = tree.get_optional<std::string>("preferredUri"))
        extras += Element("tp:preferred-uri", *preferred);
    // A device that answers intercom calls: its contact URI carries intercom=true.
    if (const auto intercom = tree.get_optional<std::string>("intercom"))
        person.tupleExtras += Element("contact", *intercom + ";intercom=true");
    // Absent means not announced. ptree holds JSON values as text, and both "true" and "1" convert
    // to true. This flag and "sms" are independent and add fixed fragments to the tuple, after the
    // intercom contact if there is one.
    if (tree.get<bool>("messaging", false))
        person.tupleExtras +=
            "<caps:servcaps><caps:methods><caps:supported><caps:MESSAGE/></caps:supported>"
            "</caps:methods></caps:servcaps>";
    if (tree.get<bool>("sms", false))
        person.tupleExtras +=
            "<caps:extensions><caps:supported><tp:sms/></caps:supported>"
            "</caps:extensions>";
    return person;
}

}  // namespace labserver
