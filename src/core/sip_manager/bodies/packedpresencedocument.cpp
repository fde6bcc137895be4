#include "sip_manager/bodies/packedpresencedocument.h"

#include <cstdint>
#include <iterator>
#include <stdexcept>
#include <utility>

#include "orliskutils/packedreader.h"
#include "orliskutils/packedwriter.h"
#include "sip_manager/bodies/pidfcontents.h"

namespace mdl {
namespace {

using orlisk::PackedReader;
using orlisk::PackedWriter;

struct TextMember {
    bool (PidfData::*get)(std::wstring&) const;
    void (PidfData::*set)(const std::wstring&);
};
struct FlagMember {
    bool (PidfData::*get)(bool&) const;
    void (PidfData::*set)(const bool&);
};

constexpr TextMember kTexts[] = {
    {&PidfData::GetNote, &PidfData::SetNote},
    {&PidfData::GetActivity, &PidfData::SetActivity},
    {&PidfData::GetUntil, &PidfData::SetUntil},
    {&PidfData::GetAvailable, &PidfData::SetAvailable},
    {&PidfData::GetRole, &PidfData::SetRole},
    {&PidfData::GetFuturePresenceAccess, &PidfData::SetFuturePresenceAccess},
    {&PidfData::GetCard, &PidfData::SetCard},
    {&PidfData::GetIcon, &PidfData::SetIcon},
    {&PidfData::GetExchange, &PidfData::SetExchange},
    {&PidfData::GetCollaborationCapability, &PidfData::SetCollaborationCapability},
    {&PidfData::GetContactStatus, &PidfData::SetContactStatus}};
constexpr FlagMember kFlags[] = {
    {&PidfData::GetInList, &PidfData::SetInList},
    {&PidfData::GetAddable, &PidfData::SetAddable},
    {&PidfData::GetRemovable, &PidfData::SetRemovable},
    {&PidfData::GetEditable, &PidfData::SetEditable},
    {&PidfData::GetNoteUpdatable, &PidfData::SetNoteUpdatable},
    {&PidfData::GetRoleUpdatable, &PidfData::SetRoleUpdatable},
    {&PidfData::GetActivityUpdatable, &PidfData::SetActivityUpdatable}};

// Items are packed in tag order: the person mark (when the document has person data) and its
// members, then the tuples, devices and fields, each with its key.
constexpr std::uint8_t kPerson = 0;
constexpr std::uint8_t kFirstText = 1;
constexpr std::uint8_t kFirstFlag = kFirstText + std::size(kTexts);
constexpr std::uint8_t kCollaboration = kFirstFlag + std::size(kFlags);
constexpr std::uint8_t kPreferredUri = kCollaboration + 1;
constexpr std::uint8_t kCalendarEvent = kPreferredUri + 1;
constexpr std::uint8_t kTuple = kCalendarEvent + 1;
constexpr std::uint8_t kDevice = kTuple + 1;
constexpr std::uint8_t kField = kDevice + 1;

// Which optional members a tuple or device has, the first word after its key.
enum TupleHas : std::uint32_t {
    kOpen = 1 << 0,
    kTupleDeviceId = 1 << 1,
    kMessaging = 1 << 2,
    kSms = 1 << 3,
    kDuplex = 1 << 4,
    kAudio = 1 << 5,
    kDescription = 1 << 6,
    kContact = 1 << 7,
    kTupleOwnId = 1 << 8,  // its id differs from its key
};
enum DeviceHas : std::uint32_t {
    kDeviceDeviceId = 1 << 0,
    kIdle = 1 << 1,
    kDeviceOwnId = 1 << 2,
};

void PutFlag(PackedWriter& out, bool flag) { out.PutByte(flag ? 1 : 0); }

void PutPerson(PackedWriter& out, const PidfData& data) {
    out.PutByte(kPerson);
    std::wstring text;
    std::uint8_t tag = kFirstText;
    for (const TextMember& member : kTexts) {
        if ((data.*member.get)(text)) {
            out.PutByte(tag);
            out.PutText(text);
        }
        ++tag;
    }
    bool flag = false;
    tag = kFirstFlag;
    for (const FlagMember& member : kFlags) {
        if ((data.*member.get)(flag)) {
            out.PutByte(tag);
            PutFlag(out, flag);
        }
        ++tag;
    }
    if (data.IsCollaboration()) out.PutByte(kCollaboration);
    sip::Uri preferred;
    if (data.GetPreferredUri(preferred)) {
        out.PutByte(kPreferredUri);
        out.PutBytes(preferred.toString());
    }
    PidfData::CalendarEvent event;
    if (data.GetCalendarEvent(event)) {
        out.PutByte(kCalendarEvent);
        out.PutText(event.first);
        out.PutText(event.second);
    }
}

void PutTuple(PackedWriter& out, const std::wstring& key, const PidfTuple& tuple) {
    const std::wstring id = tuple.GetId();
    bool open = false, messaging = false, sms = false, audio = false;
    int duplex = 0;
    std::wstring deviceId, description;
    sip::Uri contact;
    std::uint32_t has = 0;
    if (tuple.GetOpen(open)) has |= kOpen;
    if (tuple.GetDeviceId(deviceId)) has |= kTupleDeviceId;
    if (tuple.GetMessaging(messaging)) has |= kMessaging;
    if (tuple.GetSms(sms)) has |= kSms;
    if (tuple.GetDuplex(duplex)) has |= kDuplex;
    if (tuple.GetAudio(audio)) has |= kAudio;
    if (tuple.GetDescription(description)) has |= kDescription;
    if (tuple.GetContact(contact)) has |= kContact;
    if (id != key) has |= kTupleOwnId;
    out.PutByte(kTuple);
    out.PutText(key);
    out.PutCount(has);
    if (has & kTupleOwnId) out.PutText(id);
    if (has & kOpen) PutFlag(out, open);
    if (has & kTupleDeviceId) out.PutText(deviceId);
    if (has & kMessaging) PutFlag(out, messaging);
    if (has & kSms) PutFlag(out, sms);
    if (has & kDuplex) out.PutCount(static_cast<std::uint32_t>(duplex));
    if (has & kAudio) PutFlag(out, audio);
    if (has & kDescription) out.PutText(description);
    if (has & kContact) out.PutBytes(contact.toString());
}

std::pair<std::wstring, PidfTuple> ReadTuple(PackedReader& in) {
    std::wstring key = in.Text();
    const std::uint32_t has = in.Count();
    PidfTuple tuple(has & kTupleOwnId ? in.Text() : key);
    if (has & kOpen) tuple.SetOpen(in.Byte() != 0);
    if (has & kTupleDeviceId) tuple.SetDeviceId(in.Text());
    if (has & kMessaging) tuple.SetMessaging(in.Byte() != 0);
    if (has & kSms) tuple.SetSms(in.Byte() != 0);
    if (has & kDuplex) tuple.SetDuplex(static_cast<int>(in.Count()));
    if (has & kAudio) tuple.SetAudio(in.Byte() != 0);
    if (has & kDescription) tuple.SetDescription(in.Text());
    if (has & kContact) tuple.SetContact(sip::Uri(in.Bytes()));
    return {std::move(key), std::move(tuple)};
}

void PutDevice(PackedWriter& out, const std::wstring& key, const PidfDevice& device) {
    const std::wstring id = device.GetId();
    std::wstring deviceId;
    bool idle = false;
    std::uint32_t has = 0;
    if (device.GetDeviceId(deviceId)) has |= kDeviceDeviceId;
    if (device.GetIdle(idle)) has |= kIdle;
    if (id != key) has |= kDeviceOwnId;
    out.PutByte(kDevice);
    out.PutText(key);
    out.PutCount(has);
    if (has & kDeviceOwnId) out.PutText(id);
    if (has & kDeviceDeviceId) out.PutText(deviceId);
    if (has & kIdle) PutFlag(out, idle);
}

std::pair<std::wstring, PidfDevice> ReadDevice(PackedReader& in) {
    std::wstring key = in.Text();
    const std::uint32_t has = in.Count();
    PidfDevice device(has & kDeviceOwnId ? in.Text() : key);
    if (has & kDeviceDeviceId) device.SetDeviceId(in.Text());
    if (has & kIdle) device.SetIdle(in.Byte() != 0);
    return {std::move(key), std::move(device)};
}

void PutField(PackedWriter& out, const std::wstring& key, const PidfField& field) {
    std::wstring id, value;
    std::vector<PidfField::Range> ranges;
    field.GetId(id);
    field.GetValue(value);
    field.GetRanges(ranges);
    out.PutByte(kField);
    out.PutText(key);
    out.PutText(id);
    out.PutText(value);
    out.PutCount(static_cast<std::uint32_t>(ranges.size()));
    for (const auto& [first, last] : ranges) {
        out.PutCount(static_cast<std::uint32_t>(first));
        out.PutCount(static_cast<std::uint32_t>(last));
    }
}

std::pair<std::wstring, PidfField> ReadField(PackedReader& in) {
    std::wstring key = in.Text();
    PidfField field;
    field.SetId(in.Text());
    field.SetValue(in.Text());
    for (std::uint32_t left = in.Count(); left > 0; --left) {
        const auto first = static_cast<std::int32_t>(in.Count());
        const auto last = static_cast<std::int32_t>(in.Count());
        field.AddRange(first, last);
    }
    return {std::move(key), std::move(field)};
}

// Passes over the item `tag` starts.
void SkipItem(PackedReader& in, std::uint8_t tag) {
    if (tag == kPerson || tag == kCollaboration) return;
    if (tag < kFirstFlag) {
        in.SkipText();
    } else if (tag < kCollaboration) {
        in.Byte();
    } else if (tag == kPreferredUri) {
        in.Bytes();
    } else if (tag == kCalendarEvent) {
        in.SkipText();
        in.SkipText();
    } else if (tag == kTuple) {
        ReadTuple(in);
    } else if (tag == kDevice) {
        ReadDevice(in);
    } else if (tag == kField) {
        ReadField(in);
    } else {
        throw std::logic_error("PackedPresenceDocument, unknown item tag");
    }
}

// Leaves `in` just after the tag of the first item of kind `wanted`; false when there is none.
bool Seek(PackedReader& in, std::uint8_t wanted) {
    while (!in.AtEnd()) {
        const std::uint8_t tag = in.Byte();
        if (tag == wanted) return true;
        if (tag > wanted) return false;
        SkipItem(in, tag);
    }
    return false;
}

// The items of kind `kind` read by `read`, under their keys.
template <class Map, class Read>
Map ReadAll(const std::string& bytes, std::uint8_t kind, Read read) {
    Map items;
    PackedReader in(bytes);
    if (!Seek(in, kind)) return items;
    do {
        items.insert(read(in));
    } while (!in.AtEnd() && in.Byte() == kind);
    return items;
}

template <class Table, class Get>
std::uint8_t TagOf(const Table& table, std::uint8_t first, Get get) {
    for (std::size_t i = 0; i < std::size(table); ++i) {
        if (table[i].get == get) return static_cast<std::uint8_t>(first + i);
    }
    throw std::logic_error("PackedPresenceDocument, a getter it does not keep");
}

}  // namespace

PackedPresenceDocument::PackedPresenceDocument(const PidfContents& document) {
    PackedWriter out;
    if (const PidfData* data = document.GetData()) PutPerson(out, *data);
    for (const auto& [key, tuple] : document.GetTuples()) PutTuple(out, key, tuple);
    for (const auto& [key, device] : document.GetDevices()) PutDevice(out, key, device);
    for (const auto& [key, field] : document.GetFields()) PutField(out, key, field);
    bytes_ = out.Take();
}

bool PackedPresenceDocument::GetData(PidfData& data) const {
    PackedReader in(bytes_);
    if (in.AtEnd() || in.Byte() != kPerson) return false;
    PidfData read;
    while (!in.AtEnd()) {
        const std::uint8_t tag = in.Byte();
        if (tag >= kTuple) break;
        if (tag < kFirstFlag) {
            const TextMember& member = kTexts[tag - kFirstText];
            (read.*member.set)(in.Text());
        } else if (tag < kCollaboration) {
            const FlagMember& member = kFlags[tag - kFirstFlag];
            (read.*member.set)(in.Byte() != 0);
        } else if (tag == kCollaboration) {
            read.SetCollaboration(true);
        } else if (tag == kPreferredUri) {
            read.SetPreferredUri(sip::Uri(in.Bytes()));
        } else if (tag == kCalendarEvent) {
            auto start = in.Text();
            auto busy = in.Text();
            read.SetCalendarEvent({std::move(start), std::move(busy)});
        }
    }
    data = std::move(read);
    return true;
}

bool PackedPresenceDocument::GetText(bool (PidfData::*get)(std::wstring&) const,
                                     std::wstring& text) const {
    PackedReader in(bytes_);
    if (!Seek(in, TagOf(kTexts, kFirstText, get))) return false;
    text = in.Text();
    return true;
}

bool PackedPresenceDocument::GetFlag(bool (PidfData::*get)(bool&) const, bool& flag) const {
    PackedReader in(bytes_);
    if (!Seek(in, TagOf(kFlags, kFirstFlag, get))) return false;
    flag = in.Byte() != 0;
    return true;
}

std::map<std::wstring, PidfTuple> PackedPresenceDocument::GetTuples() const {
    return ReadAll<std::map<std::wstring, PidfTuple>>(bytes_, kTuple, ReadTuple);
}

std::map<std::wstring, PidfDevice> PackedPresenceDocument::GetDevices() const {
    return ReadAll<std::map<std::wstring, PidfDevice>>(bytes_, kDevice, ReadDevice);
}

std::map<std::wstring, PidfField> PackedPresenceDocument::GetFields() const {
    return ReadAll<std::map<std::wstring, PidfField>>(bytes_, kField, ReadField);
}

}  // namespace mdl
