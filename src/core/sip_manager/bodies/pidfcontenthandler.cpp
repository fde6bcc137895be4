#include "sip_manager/bodies/pidfcontenthandler.h"

#include "sip_manager/bodies/bodynamespaces.h"
#include "sip_manager/bodies/bodytext.h"
#include "sip_manager/bodies/pidfcontents.h"
#include "sipstack/message/parseexception.h"
#include "xml/parseexception.h"

namespace mdl {
namespace {

// The "m" attribute of a field: "first-last" pairs separated by ","; a pair that does not
// convert is skipped.
void ReadRanges(const std::wstring& ranges, PidfField& field) {
    std::size_t start = 0;
    while (start <= ranges.size()) {
        const std::size_t end = std::min(ranges.find(L',', start), ranges.size());
        const std::wstring_view piece = std::wstring_view(ranges).substr(start, end - start);
        const std::size_t dash = piece.find(L'-');
        if (dash != std::wstring_view::npos) {
            const auto first = bodytext::ToInt32(bodytext::Trim(piece.substr(0, dash)));
            const auto last = bodytext::ToInt32(bodytext::Trim(piece.substr(dash + 1)));
            if (first && last) field.AddRange(*first, *last);
        }
        start = end + 1;
    }
}

bool IsDuplexMode(const SaxName& name, int& mode) {
    static constexpr std::wstring_view kModes[] = {L"full", L"half", L"receive-only", L"send-only"};
    if (name.namespaceUri != bodyns::kCaps) return false;
    for (int i = 0; i < 4; ++i) {
        if (name.localName == kModes[i]) {
            mode = i;
            return true;
        }
    }
    return false;
}

}  // namespace

void PidfContentHandler::StartElement(const SaxName& name, const SaxAttributes& attributes) {
    text_.clear();
    if (name.Is(bodyns::kPidf, L"presence")) {
        document_.SetEntity(bodytext::ToUri(attributes.GetValueOrEmpty(L"entity")));
    } else if (name.Is(bodyns::kDataModel, L"person")) {
        document_.NewData()->SetAddable(true);
        inPerson_ = true;
    } else if (inPerson_ && (name.Is(bodyns::kRpid, L"activities") ||
                             name.namespaceUri == bodyns::kVendorPresence)) {
        StartPerson(name, attributes);
    } else {
        StartOther(name, attributes);
    }
}

void PidfContentHandler::StartPerson(const SaxName& name, const SaxAttributes& attributes) {
    PidfData& data = *document_.GetData();
    const std::wstring& local = name.localName;
    if (name.namespaceUri == bodyns::kRpid) {
        if (const std::wstring until = attributes.GetValueOrEmpty(L"until"); !until.empty())
            data.SetUntil(until);
        if (const std::wstring available = attributes.GetValueOrEmpty(L"available");
            !available.empty())
            data.SetAvailable(available);
    } else if (local == L"calendar-event") {
        data.SetCalendarEvent(
            {attributes.GetValueOrEmpty(L"start-time"), attributes.GetValueOrEmpty(L"busy-type")});
    } else if (local == L"collaboration") {
        data.SetCollaborationCapability(attributes.GetValueOrEmpty(L"capability"));
    } else if (local == L"futurePresenceAccess") {
        inFuturePresenceAccess_ = true;
    } else if (local == L"field") {
        StartField(attributes);
    } else if (local == L"inlist") {
        if (!typeSeen_) data.SetInList(true);
    } else if (local == L"type") {
        typeSeen_ = true;
        data.SetInList(attributes.GetValueOrEmpty(L"inlist") == L"true");
        inType_ = true;
    } else if (local == L"contactStatus") {
        inContactStatus_ = true;
    } else {
        StartOther(name, attributes);
    }
}

void PidfContentHandler::StartField(const SaxAttributes& attributes) {
    field_ = std::make_unique<PidfField>();
    inField_ = true;
    if (const std::wstring id = attributes.GetValueOrEmpty(L"id"); !id.empty()) field_->SetId(id);
    if (const std::wstring ranges = attributes.GetValueOrEmpty(L"m"); !ranges.empty())
        ReadRanges(ranges, *field_);
}

void PidfContentHandler::StartOther(const SaxName& name, const SaxAttributes& attributes) {
    if (name.Is(bodyns::kCaps, L"supported")) {
        inSupported_ = true;
    } else if (name.Is(bodyns::kPidf, L"tuple")) {
        if (const std::wstring id = attributes.GetValueOrEmpty(L"id"); !id.empty())
            tuple_ = std::make_unique<PidfTuple>(id);
    } else if (name.Is(bodyns::kDataModel, L"device")) {
        if (const std::wstring id = attributes.GetValueOrEmpty(L"id"); !id.empty())
            device_ = std::make_unique<PidfDevice>(id);
    } else if (name.Is(bodyns::kVendorPresence, L"update")) {
        PidfData* data = document_.GetData();
        const std::wstring type = attributes.GetValueOrEmpty(L"type");
        if (data && type == L"note") data->SetNoteUpdatable(true);
        if (data && type == L"role") data->SetRoleUpdatable(true);
        if (data && type == L"activity") data->SetActivityUpdatable(true);
    } else if (tuple_) {
        StartTuplePart(name);
    }
}

void PidfContentHandler::StartTuplePart(const SaxName& name) {
    int mode = 0;
    if (name.Is(bodyns::kCaps, L"MESSAGE")) {
        if (inSupported_) tuple_->SetMessaging(true);
    } else if (name.Is(bodyns::kCaps, L"servcaps")) {
        inServcaps_ = true;
    } else if (name.Is(bodyns::kCaps, L"extensions")) {
        inExtensions_ = true;
    } else if (name.Is(bodyns::kVendorPresence, L"sms")) {
        if (inSupported_ && inExtensions_) tuple_->SetSms(true);
    } else if (name.Is(bodyns::kCaps, L"duplex")) {
        if (inServcaps_) inDuplex_ = true;
    } else if (IsDuplexMode(name, mode)) {
        if (inDuplex_ && inSupported_) tuple_->SetDuplex(mode);
    }
}

void PidfContentHandler::EndElement(const SaxName& name) {
    const std::wstring text = bodytext::Trim(text_);
    text_.clear();
    if (name.Is(bodyns::kDataModel, L"person")) {
        inPerson_ = false;
        return;
    }
    PidfData* data = document_.GetData();
    if (data && EndPerson(name, *data, text)) return;
    EndTuplePart(name, text);
}

// The person's elements; false when `name` is none of them.
bool PidfContentHandler::EndPerson(const SaxName& name, PidfData& data, const std::wstring& text) {
    if (name.Is(bodyns::kDataModel, L"note")) {
        data.AppendNote(text);
    } else if (name.Is(bodyns::kCipid, L"card")) {
        data.SetCard(text);
    } else if (name.Is(bodyns::kCipid, L"icon")) {
        data.SetIcon(text);
    } else if (name.namespaceUri == bodyns::kVendorPresence) {
        return EndVendorList(name, data, text);
    } else {
        return false;
    }
    return true;
}

bool PidfContentHandler::EndVendorList(const SaxName& name, PidfData& data,
                                       const std::wstring& text) {
    const std::wstring& local = name.localName;
    if (local == L"activity") {
        data.SetActivity(text);
    } else if (local == L"role") {
        data.SetRole(text);
    } else if (local == L"exchange") {
        data.SetExchange(text);
    } else if (local == L"futurePresenceAccess" && inFuturePresenceAccess_) {
        data.SetFuturePresenceAccess(text);
        inFuturePresenceAccess_ = false;
    } else if (local == L"collaboration") {
        data.SetCollaboration(text == L"true");
    } else if (local == L"preferred-uri") {
        try {
            data.SetPreferredUri(bodytext::ToUri(text));
        } catch (const sip::ParseException&) {
            throw XMLSAX::ParseException("Invalid uri");
        }
    } else if (local == L"field" && inField_) {
        field_->SetValue(text);
        std::wstring id;
        field_->GetId(id);
        document_.AddField(id, *field_);
        field_.reset();
        inField_ = false;
    } else if (local == L"inlist" && !typeSeen_) {
        data.SetAddable(false);
        data.SetEditable(text == L"PERSONAL");
        data.SetRemovable(text == L"PERSONAL" || text == L"SHORTCUT");
    } else if (local == L"type" && inType_) {
        EndType(data, text);
    } else if (local == L"contactStatus" && inContactStatus_) {
        data.SetContactStatus(text);
        inContactStatus_ = false;
    } else {
        return false;
    }
    return true;
}

// Where the entity comes from decides what the user may do with it.
void PidfContentHandler::EndType(PidfData& data, const std::wstring& text) {
    if (text == L"SHORTCUT") {
        data.SetRemovable(true);
    } else if (text == L"DIRECTORY") {
        data.SetAddable(true);
    } else if (text == L"PERSONAL") {
        bool inList = false;
        data.SetAddable(data.GetInList(inList) && !inList);
        data.SetEditable(true);
        data.SetRemovable(true);
    } else if (text == L"INHERITED") {
        data.SetAddable(false);
    }
    typeSeen_ = true;
    inType_ = false;
}

void PidfContentHandler::EndTuplePart(const SaxName& name, const std::wstring& text) {
    if (name.Is(bodyns::kRpid, L"user-input")) {
        if (device_) device_->SetIdle(text == L"idle");
    } else if (name.Is(bodyns::kPidf, L"basic")) {
        if (tuple_) tuple_->SetOpen(text == L"open");
    } else if (name.Is(bodyns::kCaps, L"supported")) {
        inSupported_ = false;
    } else if (name.Is(bodyns::kPidf, L"tuple")) {
        if (tuple_) document_.AddTuple(tuple_->GetId(), *tuple_);
        tuple_.reset();
    } else if (name.Is(bodyns::kDataModel, L"deviceID")) {
        if (tuple_) {
            tuple_->SetDeviceId(text);
        } else if (device_) {
            device_->SetDeviceId(text);
        }
    } else if (name.Is(bodyns::kDataModel, L"device")) {
        if (device_) document_.AddDevice(device_->GetId(), *device_);
        device_.reset();
    } else if (name.Is(bodyns::kPidf, L"contact")) {
        if (tuple_) tuple_->SetContact(bodytext::ToUri(text));
    } else if (name.Is(bodyns::kCaps, L"servcaps")) {
        inServcaps_ = false;
    } else if (name.Is(bodyns::kCaps, L"extensions")) {
        inExtensions_ = false;
    } else if (name.Is(bodyns::kCaps, L"duplex")) {
        inDuplex_ = false;
    } else if (name.Is(bodyns::kCaps, L"audio")) {
        if (tuple_) tuple_->SetAudio(text == L"true");
    } else if (name.Is(bodyns::kCaps, L"description")) {
        if (tuple_) tuple_->SetDescription(text);
    }
}

}  // namespace mdl
