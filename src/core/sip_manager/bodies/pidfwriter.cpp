#include "sip_manager/bodies/pidfwriter.h"

#include <string>

#include "sip_manager/bodies/bodynamespaces.h"
#include "sip_manager/bodies/bodytext.h"
#include "sip_manager/bodies/pidfcontents.h"
#include "xml/writexml.h"
#include "xml/xmlelement.h"

namespace mdl {
namespace {

using bodyns::kCaps;
using bodyns::kDataModel;
using bodyns::kPidf;
using bodyns::kRpid;
using bodyns::kVendorPresence;

void AppendTextElement(XmlElement& parent, std::wstring_view uri, std::wstring name,
                       std::wstring text) {
    parent.AppendElement(std::wstring(uri), std::move(name)).AppendText(std::move(text));
}

void AppendCapabilities(XmlElement& tuple, const PidfTuple& source) {
    static constexpr std::wstring_view kMethods[] = {
        L"caps:MESSAGE", L"caps:INVITE", L"caps:BYE", L"caps:CANCEL", L"caps:ACK", L"caps:REFER"};
    static constexpr std::wstring_view kDuplexModes[] = {L"caps:full", L"caps:half",
                                                         L"caps:receive-only", L"caps:send-only"};
    XmlElement& servcaps = tuple.AppendElement(std::wstring(kCaps), L"caps:servcaps");
    XmlElement& methods = servcaps.AppendElement(std::wstring(kCaps), L"caps:methods")
                              .AppendElement(std::wstring(kCaps), L"caps:supported");
    for (const std::wstring_view method : kMethods)
        methods.AppendElement(std::wstring(kCaps), std::wstring(method));
    int duplex = 0;
    if (source.GetDuplex(duplex) && duplex >= 0 && duplex < 4) {
        servcaps.AppendElement(std::wstring(kCaps), L"caps:duplex")
            .AppendElement(std::wstring(kCaps), L"caps:supported")
            .AppendElement(std::wstring(kCaps), std::wstring(kDuplexModes[duplex]));
    }
    bool audio = false;
    if (source.GetAudio(audio))
        AppendTextElement(servcaps, kCaps, L"caps:audio", audio ? L"true" : L"false");
    std::wstring description;
    if (source.GetDescription(description))
        AppendTextElement(servcaps, kCaps, L"caps:description", description);
}

void AppendTuple(XmlElement& root, const PidfTuple& source) {
    XmlElement& tuple = root.AppendElement(std::wstring(kPidf), L"tuple");
    tuple.SetAttribute(L"", L"id", source.GetId());
    XmlElement& status = tuple.AppendElement(std::wstring(kPidf), L"status");
    bool open = false;
    if (source.GetOpen(open))
        AppendTextElement(status, kPidf, L"basic", open ? L"open" : L"closed");
    std::wstring deviceId;
    if (source.GetDeviceId(deviceId))
        AppendTextElement(tuple, kDataModel, L"dm:deviceID", deviceId);
    AppendCapabilities(tuple, source);
    sip::Uri contact;
    if (source.GetContact(contact))
        AppendTextElement(tuple, kPidf, L"contact", bodytext::FromUri(contact));
}

void AppendDevice(XmlElement& root, const PidfDevice& source) {
    std::wstring deviceId;
    if (!source.GetDeviceId(deviceId)) return;
    XmlElement& device = root.AppendElement(std::wstring(kDataModel), L"dm:device");
    device.SetAttribute(L"", L"id", source.GetId());
    AppendTextElement(device, kDataModel, L"dm:deviceID", deviceId);
    bool idle = false;
    if (source.GetIdle(idle))
        AppendTextElement(device, kRpid, L"rpid:user-input", idle ? L"idle" : L"active");
}

void AppendActivities(XmlElement& person, const PidfData& data, const std::wstring& activity) {
    XmlElement& activities = person.AppendElement(std::wstring(kRpid), L"rpid:activities");
    std::wstring until;
    if (data.GetUntil(until) && !until.empty()) {
        if (until == L"untilnextworkingday") {
            activities.SetAttribute(L"", L"untilnextworkingday", L"true");
        } else {
            activities.SetAttribute(L"", L"until", until);
        }
    }
    std::wstring available;
    // The server only looks for the marker; the stored text is not sent.
    if (data.GetAvailable(available) && !available.empty())
        activities.SetAttribute(L"", L"orlisk-presence:available", L"availability");
    AppendTextElement(activities, kVendorPresence, L"tp:activity", activity);
}

void AppendPerson(XmlElement& root, const PidfData& data) {
    XmlElement& person = root.AppendElement(std::wstring(kDataModel), L"dm:person");
    person.SetAttribute(L"", L"id", L"1");
    std::wstring note;
    data.GetNote(note);
    AppendTextElement(person, kDataModel, L"dm:note", note);
    std::wstring activity;
    if (data.GetActivity(activity) && !activity.empty()) AppendActivities(person, data, activity);
    std::wstring role;
    if (data.GetRole(role) && !role.empty())
        AppendTextElement(person, kVendorPresence, L"tp:role", role);
}

}  // namespace

std::ostream& WritePidf(std::ostream& out, const PidfContents& document) {
    XmlElement root(std::wstring(kPidf), L"presence");
    root.SetAttribute(std::wstring(kPidf), L"entity", bodytext::FromUri(document.GetEntity()));
    for (const auto& [id, tuple] : document.GetTuples()) AppendTuple(root, tuple);
    for (const auto& [id, device] : document.GetDevices()) AppendDevice(root, device);
    if (const PidfData* data = document.GetData()) AppendPerson(root, *data);
    return WriteXml(out, root);
}

}  // namespace mdl
