/*
 * Turns a property tree of calls into one XML string by concatenation, keeping nothing between
 * calls. CallsDocument walks the list in order, writes a dialog for each call with both sides from
 * Side, and puts what History returns after the closed dialog. Text from the tree passes through
 * XmlEscape, directly or in Attribute, except the history kind, which becomes an element name and
 * is therefore checked against a fixed list. An exception leaves no partial document behind,
 * because the string is local.
 */
#include "callsdocument.h"

#include <algorithm>
#include <stdexcept>

#include <boost/property_tree/ptree.hpp>

#include "xmltext.h"

namespace labserver {

namespace {

// Begins with a space so that results can be chained straight after an element name or another
// attribute. Only the value is escaped; the name must be a literal that is valid XML.
std::string Attribute(const std::string& name, const std::string& value) {
    return " " + name + "=\"" + XmlEscape(value) + "\"";
}

// The local or remote element of one side; nothing when the call names neither the side's
// identity nor its target.
std::string Side(const char* element, const boost::property_tree::ptree* side) {
    // Child returns null for an absent key, so CallsDocument passes its result on unchecked.
    if (side == nullptr) return "";
    const std::string identity = side->get<std::string>("identity", "");
    const std::string target = side->get<std::string>("target", "");
    if (identity.empty() && target.empty()) return "";
    std::string xml = std::string("<") + element + ">";
    if (!identity.empty()) {
        const std::string display = side->get<std::string>("display", "");
        xml += "<identity" +
               (display.empty() ? std::string() : Attribute("display-name", display)) + ">" +
               XmlEscape(identity) + "</identity>";
    }
    // Parameters live inside the target, so those of a side without a target are not written. With
    // a target, params {"a": "1"} give one param with pname "a" and pval "1".
    if (!target.empty()) {
        xml += "<target" + Attribute("uri", target) + ">";
        if (const auto params = side->get_child_optional("params")) {
            for (const auto& [name, value] : *params)
                xml += "<param" + Attribute("pname", name) + Attribute("pval", value.data()) + "/>";
        }
        xml += "</target>";
    }
    return xml + "</" + element + ">";
}

// The pointer leads into `tree`, so it holds only while that tree lives unchanged.
const boost::property_tree::ptree* Child(const boost::property_tree::ptree& tree,
                                         const char* name) {
    const auto child = tree.get_child_optional(name);
    return child ? &*child : nullptr;
}

// What happened to the call before, as the server's history element after its dialog (`ref`
// names it) tells watchers: who it was diverted or picked up from, who parked it.
std::string History(const std::string& id, const boost::property_tree::ptree& entries) {
    static const char* const kKinds[] = {"no-answer", "diverted-by", "picked-up-from", "parked",
                                         "parked-by"};
    std::string xml =
        "<h:history xmlns:h=\"http://www.orlisk.com/dialog-info\"" + Attribute("ref", id) + ">";
    for (const auto& [unnamed, entry] : entries) {
        const std::string kind = entry.get<std::string>("kind");
        // The kind must match a known one exactly, case included, since it goes into the tag names
        // unescaped: "parked" passes, "Parked" throws.
        if (std::none_of(std::begin(kKinds), std::end(kKinds),
                         [&kind](const char* known) { return kind == known; }))
            throw std::invalid_argument("no history kind " + kind);
        const std::string display = entry.get<std::string>("display", "");
        xml += "<h:" + kind +
               (display.empty() ? std::string() : Attribute("display-name", display)) + ">" +
               XmlEscape(entry.get<std::string>("identity", "")) + "</h:" + kind + ">";
    }
    return xml + "</h:history>";
}

}  // namespace

std::string CallsDocument(const std::string& entity, unsigned version,
                          const boost::property_tree::ptree& calls) {
    std::string xml =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>"
        "<dialog-info xmlns=\"urn:ietf:params:xml:ns:dialog-info\"" +
        Attribute("version", std::to_string(version)) + " state=\"full\"" +
        Attribute("entity", entity) + ">";
    // Without "calls" the document has no dialogs, which in full state tells watchers that no call
    // exists.
    if (const auto list = calls.get_child_optional("calls")) {
        for (const auto& [unnamed, call] : *list) {
            // Only callId is required. A call with just callId "c1" gets id "c1", local-tag
            // "lt-c1" and remote-tag "rt-c1", so the same call keeps its tags from one version to
            // the next.
            const std::string callId = call.get<std::string>("callId");
            const std::string id = call.get<std::string>("id", callId);
            xml += "<dialog" + Attribute("id", id) + Attribute("call-id", callId) +
                   Attribute("local-tag", call.get<std::string>("localTag", "lt-" + id)) +
                   Attribute("remote-tag", call.get<std::string>("remoteTag", "rt-" + id));
            const std::string direction = call.get<std::string>("direction", "");
            if (!direction.empty()) xml += Attribute("direction", direction);
            xml += "><state>" + XmlEscape(call.get<std::string>("state", "confirmed")) + "</state>";
            if (const auto duration = call.get_optional<unsigned>("duration"))
                xml += "<duration>" + std::to_string(*duration) + "</duration>";
            xml += Side("local", Child(call, "local")) + Side("remote", Child(call, "remote")) +
                   "</dialog>";
            // History gets id, not callId, so that its ref equals the id attribute of the dialog
            // before it.
            if (const auto history = call.get_child_optional("history"))
                xml += History(id, *history);
        }
    }
    return xml + "</dialog-info>";
}

}  // namespace labserver
