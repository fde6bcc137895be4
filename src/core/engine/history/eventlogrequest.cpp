#include "engine/history/eventlogrequest.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <string_view>
#include <utility>

#include "engine/history/logeventfingerprint.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "xml/parseexception.h"
#include "xml/parsesaxdocument.h"
#include "xml/saxtoken.h"

namespace mdl::eventlog {

namespace {

using namespace std::string_view_literals;

orlisk::LogChannel g_channel(L"history");

// Whether `utf8` reads as `wide`. Decoding reads an ASCII byte (but NUL) as one character,
// takes two bytes or more for any other, and skips what is not UTF-8: texts of one length match
// only as ASCII, compared as they stand, and a wide text longer than `utf8` never does. Other
// text is widened into `scratch` first.
bool SameText(std::string_view utf8, const std::wstring& wide, std::wstring& scratch) {
    const auto isAscii = [](char c) { return static_cast<unsigned char>(c) - 1u < 0x7Fu; };
    if (wide.size() > utf8.size()) return false;
    if (wide.size() == utf8.size()) {
        bool same = true;
        for (std::size_t i = 0; i < utf8.size(); ++i) {
            same &= isAscii(utf8[i]) && static_cast<unsigned char>(utf8[i]) == wide[i];
        }
        return same;
    }
    if (std::all_of(utf8.begin(), utf8.end(), isAscii)) return false;
    scratch.clear();
    orlisk::AppendUtf8(scratch, utf8);
    return scratch == wide;
}

// The texts of one "log" element, kept as read; an absent element reads as an empty text, as
// does an empty one. The dates and times come from attributes, which are wide already.
struct EventTexts {
    std::wstring date, time;
    std::string type, name, destination, duration, id, isRead, uri;

    // Empties every text and keeps its storage for the next event.
    void Clear() {
        date.clear();
        time.clear();
        for (std::string* text : {&type, &name, &destination, &duration, &id, &isRead, &uri})
            text->clear();
    }
    bool Equal(const LogEvent& event, std::wstring& scratch) const {
        return SameText(id, event.id, scratch) && SameText(type, event.type, scratch) &&
               SameShortText(date, event.date) && SameShortText(time, event.time) &&
               SameText(name, event.name, scratch) &&
               SameText(destination, event.destination, scratch) &&
               SameText(duration, event.duration, scratch) &&
               SameText(uri, event.remotePartyUri, scratch) && IsRead() == event.isRead;
    }
    // Fields in the order LogEventFingerprint::Of takes them.
    std::uint64_t Fingerprint(std::wstring& scratch) const {
        LogEventFingerprint fingerprint;
        fingerprint.AddText(id, scratch);
        fingerprint.AddText(type, scratch);
        fingerprint.AddText(date);
        fingerprint.AddText(time);
        fingerprint.AddText(duration, scratch);
        fingerprint.AddFlag(IsRead());
        return fingerprint.Value();
    }
    LogEvent Event() const {
        using orlisk::Utf8ToWideString;
        return LogEvent{Utf8ToWideString(id),
                        Utf8ToWideString(type),
                        date,
                        time,
                        Utf8ToWideString(name),
                        Utf8ToWideString(destination),
                        Utf8ToWideString(duration),
                        Utf8ToWideString(uri),
                        IsRead()};
    }
    bool IsRead() const { return isRead == "true"sv; }
};

// A text element: its text, untrimmed and unconverted, is copied into its field at the end
// tag. One leaf serves every text element of every event in turn.
class Leaf final : public SaxToken {
public:
    Leaf() : SaxToken(TextForm::Utf8) {}
    void Aim(std::string& target) { target_ = &target; }
    void End() override { target_->assign(Utf8Text()); }

private:
    std::string* target_ = nullptr;
};

// One token serves every "log" element in turn, and its texts are kept from event to event: an
// event allocates only when it differs from the stored event in its place (or the reply is
// partial), so reading a complete log that barely changed allocates barely anything.
class Event final : public SaxToken {
public:
    Event(LogEvents& result, const std::vector<LogEvent>& stored,
          const std::vector<std::uint64_t>& storedFingerprints)
        : SaxToken(TextForm::Utf8),
          result_(result),
          stored_(stored),
          storedFingerprints_(storedFingerprints.size() == stored.size() ? &storedFingerprints
                                                                         : nullptr) {}

    void Begin(const SaxAttributes& attributes) {
        texts_.Clear();
        for (const auto& attribute : attributes) {
            if (SameShortText(attribute.name.qualifiedName, L"date"sv)) {
                texts_.date = attribute.value;
            } else if (SameShortText(attribute.name.qualifiedName, L"time"sv)) {
                texts_.time = attribute.value;
            }
        }
    }
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        if (!name.namespaceUri.empty()) return nullptr;
        if (SameShortText(name.localName, L"remote-party"sv)) return InOpenElement(remoteParty_);
        static constexpr std::pair<std::wstring_view, std::string EventTexts::*> kLeaves[] = {
            {L"type"sv, &EventTexts::type},
            {L"name"sv, &EventTexts::name},
            {L"destination"sv, &EventTexts::destination},
            {L"duration"sv, &EventTexts::duration},
            {L"id"sv, &EventTexts::id},
            {L"isRead"sv, &EventTexts::isRead}};
        for (const auto& [leaf, text] : kLeaves) {
            if (SameShortText(name.localName, leaf)) {
                leaf_.Aim(texts_.*text);
                return InOpenElement(leaf_);
            }
        }
        return nullptr;
    }
    void End() override {
        TakeId();
        if (result_.complete) {
            const std::size_t place = result_.inPlace.size();
            const bool inPlace = place < stored_.size() && texts_.Equal(stored_[place], scratch_);
            result_.inPlace.push_back(inPlace);
            result_.fingerprints.push_back(inPlace && storedFingerprints_
                                               ? (*storedFingerprints_)[place]
                                               : texts_.Fingerprint(scratch_));
            if (inPlace) return;
        }
        result_.events.push_back(texts_.Event());
    }
    // Hands the latest id over once the log has been read.
    void Finish() {
        result_.latestId = orlisk::Utf8ToWideString(latestId_);
        result_.latestIdNumber = latestIdNumber_;
    }

private:
    // Kept as read: widened once, when the log is read.
    void TakeId() {
        const auto number = LogEventNumber(std::string_view(texts_.id));
        if (!number) {
            ORLISK_LOG(g_channel, orlisk::sev::info)
                << "EventLogRequest: event id is not a number: " << texts_.id;
            return;
        }
        if (*number > latestIdNumber_) {
            latestId_ = texts_.id;
            latestIdNumber_ = *number;
        }
    }

    class RemoteParty final : public SaxToken {
    public:
        explicit RemoteParty(Event& event) : SaxToken(TextForm::Utf8), event_(event) {}
        std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
            if (!name.Is(L""sv, L"uri"sv)) return nullptr;
            event_.leaf_.Aim(event_.texts_.uri);
            return InOpenElement(event_.leaf_);
        }

    private:
        Event& event_;
    };

    LogEvents& result_;
    const std::vector<LogEvent>& stored_;
    // Null when the caller keeps none.
    const std::vector<std::uint64_t>* storedFingerprints_;
    EventTexts texts_;
    std::wstring scratch_;
    std::string latestId_;
    std::int32_t latestIdNumber_ = 0;
    Leaf leaf_;
    RemoteParty remoteParty_{*this};
};

class CallLog final : public SaxToken {
public:
    CallLog(LogEvents& result, const std::vector<LogEvent>& stored,
            const std::vector<std::uint64_t>& storedFingerprints)
        : event_(result, stored, storedFingerprints) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name,
                                          const SaxAttributes& attributes) override {
        if (!name.Is(L""sv, L"log"sv)) return nullptr;
        event_.Begin(attributes);
        return InOpenElement(event_);
    }
    void End() override { event_.Finish(); }

private:
    Event event_;
};

class Document final : public SaxToken {
public:
    Document(LogEvents& result, const std::vector<LogEvent>& stored,
             const std::vector<std::uint64_t>& storedFingerprints)
        : result_(result), stored_(stored), storedFingerprints_(storedFingerprints) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name,
                                          const SaxAttributes& attributes) override {
        if (!name.Is(L""sv, L"calllog"sv)) return nullptr;
        result_.complete = attributes.GetValueOrEmpty(L"partial") == L"false";
        return std::make_shared<CallLog>(result_, stored_, storedFingerprints_);
    }

private:
    LogEvents& result_;
    const std::vector<LogEvent>& stored_;
    const std::vector<std::uint64_t>& storedFingerprints_;
};

}  // namespace

EventLogRequest::EventLogRequest(IHttpAccount& account, const std::wstring& address,
                                 const std::wstring& suffix, SuccessCallback onSuccess,
                                 FailureCallback onFailure)
    : HttpRequest(account, address + suffix, std::move(onSuccess), std::move(onFailure)) {
    AddHeader(L"Accept: text/xml");
    Get();
}

LogEvents& EventLogRequest::GetLogEvents(const std::vector<LogEvent>& stored,
                                         const std::vector<std::uint64_t>& storedFingerprints) {
    result_ = LogEvents{};
    const std::string& body = GetResponseBody();
    try {
        ParseSaxDocument(L"EventLogRequest", body,
                         std::make_shared<Document>(result_, stored, storedFingerprints));
    } catch (const XMLSAX::ParseException&) {
        result_ = LogEvents{};
        throw;
    }
    return result_;
}

}  // namespace mdl::eventlog
