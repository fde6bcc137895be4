/*
 * Turns make-call options into a JSON body and reads four kinds of reply back into plain
 * structures, using Boost property trees. A reader goes through ReadAt, which parses the text,
 * finds one node by its dotted path and passes it to a lambda that fills the result. The two list
 * readers add ReadRecords, since a list may come as a single object or as an array. Faults are
 * thrown as exceptions inside the lambda and stop in ReadAt, so what was stored before the fault
 * stays in the result.
 */
#include "engine/remotecalls/callcontrolreplies.h"

#include <algorithm>
#include <cwctype>
#include <sstream>

#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"

namespace mdl::callcontrol {
namespace {

namespace pt = boost::property_tree;

orlisk::LogChannel g_channel(L"engine");

std::wstring Text(const pt::ptree& node) { return orlisk::Utf8ToWideString(node.data()); }

// Reads `body` and hands the node at `path` to `read`; a fault is logged with the reader's name
// and the document, and ends the reading.
template <class Read>
void ReadAt(const char* reader, const std::string& body, const char* path, Read read) {
    // Parsing, the path lookup and the callback share one try block, so a member missing deep
    // inside `read` ends the same way as malformed JSON.
    try {
        std::istringstream in(body);
        pt::ptree root;
        pt::read_json(in, root);
        read(root.get_child(path));
    } catch (const std::exception& e) {
        ORLISK_LOG(g_channel, orlisk::sev::error)
            << reader << L", Got JSONException: " << orlisk::Utf8ToWideString(e.what())
            << L"\nWhen parsing:\n"
            << orlisk::Utf8ToWideString(body);
    }
}

// A node holding one object (named members) or an array of them (unnamed elements): an object
// gives an entry only when `complete` accepts what it named; every array element must name all
// of `members`.
template <class Take>
void ReadRecords(const pt::ptree& node, const std::vector<std::string>& members, Take take) {
    // The tree keeps array elements as children with empty names, so the first child's name tells
    // the two shapes apart. An empty array, an empty object and a plain value have no children;
    // they take the object branch and give no entry.
    const bool array = !node.empty() && node.front().first.empty();
    if (!array) {
        std::vector<std::wstring> values(members.size());
        bool seen = false;
        for (const auto& [name, child] : node) {
            auto it = std::find(members.begin(), members.end(), name);
            if (it == members.end()) continue;
            values[it - members.begin()] = Text(child);
            seen = true;
        }
        // The first two members are required and the rest may stay empty, so `members` must list
        // at least two names. A parked call with parkId "7" and username "ann" but no timestamp is
        // taken; without the username it is dropped.
        if (seen && !values[0].empty() && !values[1].empty()) take(values);
        return;
    }
    for (const auto& [unnamed, element] : node) {
        std::vector<std::wstring> values;
        // get_child throws for a missing member, which ends the whole reading: if the third of
        // five elements lacks one, the first two are kept and the last two are not read.
        for (const std::string& member : members) values.push_back(Text(element.get_child(member)));
        take(values);
    }
}

std::wstring Lower(std::wstring text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](wchar_t c) { return static_cast<wchar_t>(std::towlower(c)); });
    return text;
}

}  // namespace

std::string CallControlReplies::BuildMakeCallBody(const std::map<std::wstring, bool>& parameters) {
    pt::ptree root;
    root.put("call", "");
    if (!parameters.empty()) {
        pt::ptree array;
        for (const auto& [name, value] : parameters) {
            pt::ptree element;
            element.put("key", orlisk::ToNarrowString(name));
            // The value is stored as text, and write_json puts it in quotes, so the body holds
            // "true" rather than a bare true.
            element.put("value", value ? "true" : "false");
            // The empty key makes write_json print these children as an array; named children
            // would be printed as an object.
            array.push_back({"", element});
        }
        root.add_child("parameters", array);
    }
    std::ostringstream out;
    pt::write_json(out, root);
    return out.str();
}

void CallControlReplies::ParseErrorResponse(const std::string& body, OperationResult& result) {
    ReadAt("CallControlManager::ParseErrorResponse", body, "validationResult.field",
           [&result](const pt::ptree& field) {
               // Members may come in any order, and unknown ones are skipped. If the node is an
               // array, its children have empty names, nothing matches and `result` is unchanged.
               for (const auto& [name, child] : field) {
                   if (name == "fieldName") result.fieldName = Text(child);
                   if (name == "code") result.code = Text(child);
                   if (name == "description") result.description = Text(child);
                   if (name == "name") result.name = Text(child);
               }
           });
}

CallControlReplies::CallDetails CallControlReplies::ParseCallDetails(const std::string& body) {
    CallDetails details;
    ReadAt("CallControlManager::ParseCallDetails", body, "call", [&details](const pt::ptree& call) {
        // The member's name is ignored and each pass overwrites the one before. A "call" without
        // members leaves the id empty.
        for (const auto& [name, child] : call) details.first = Text(child);
    });
    return details;
}

CallControlReplies::ParkedCalls CallControlReplies::ParseParkedCalls(const std::string& body) {
    ParkedCalls calls;
    ReadAt("CallControlManager::ParseParkedCallsDocument", body, "calls.call",
           [&calls](const pt::ptree& node) {
               ReadRecords(node, {"parkId", "username", "timestamp"},
                           [&calls](const std::vector<std::wstring>& v) {
                               // emplace does not replace an existing key, so of two records with
                               // the same park id the first one stays.
                               calls.emplace(v[0], std::make_pair(v[1], v[2]));
                           });
           });
    return calls;
}

CallControlReplies::Devices CallControlReplies::ParseRegisteredDevices(const std::string& body) {
    Devices devices;
    ReadAt("CallControlManager::ParseRegisteredDevicesDocument", body, "devices.device",
           [&devices](const pt::ptree& node) {
               ReadRecords(node, {"id", "deviceType", "subType"},
                           [&devices](const std::vector<std::wstring>& v) {
                               // Only the device type is lowered: "Mobile" becomes "mobile", while
                               // the id and the subtype keep their case.
                               devices.push_back({v[0], Lower(v[1]), v[2]});
                           });
           });
    return devices;
}

}  // namespace mdl::callcontrol
