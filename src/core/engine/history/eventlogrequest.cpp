#include "engine/history/eventlogrequest.h"

#include <initializer_list>
#include <string_view>
#include <utility>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "xml/parseexception.h"
#include "xml/parsesaxdocument.h"
#include "xml/saxtoken.h"

namespace mdl::eventlog {

namespace {

orlisk::LogChannel g_channel(L"history");

// The texts of one "log" element; an absent element reads as an empty text, as does an empty
// one.
struct EventTexts {
    std::wstring date, time, type, name, destination, duration, id, isRead, uri;

    // Empties every text and keeps its storage for the next event.
    void Clear() {
        for (std::wstring* text :
             {&date, &time, &type, &name, &destination, &duration, &id, &isRead, &uri}) {
            text->clear();
        }
    }
    bool Equal(const LogEvent& event) const {
        return id == event.id && type == event.type && date == event.date && time == event.time &&
               name == event.name && destination == event.destination &&
               duration == event.duration && uri == event.remotePartyUri &&
               (isRead == L"true") == event.isRead;
    }
    LogEvent Event() const {
        return LogEvent{id, type, date, time, name, destination, duration, uri, isRead == L"true"};
    }
};

// A text element: its text, untrimmed, is copied into its field at the end tag. One leaf serves
// every text element of every event in turn.
class Leaf final : public SaxToken {
public:
    void Aim(std::wstring& target) { target_ = &target; }
    void End() override { target_->assign(Text()); }

private:
    std::wstring* target_ = nullptr;
};

// One token serves every "log" element in turn, and its texts are kept from event to event: an
// event allocates only when it differs from the stored event in its place (or the reply is
// partial), so reading a complete log that barely changed allocates barely anything.
class Event final : public SaxToken {
public:
    Event(LogEvents& result, const std::list<LogEvent>& stored)
        : result_(result), stored_(stored), next_(stored.begin()) {}

    void Begin(const SaxAttributes& attributes) {
        texts_.Clear();
        for (const auto& attribute : attributes) {
            if (attribute.name.qualifiedName == L"date") {
                texts_.date = attribute.value;
            } else if (attribute.name.qualifiedName == L"time") {
                texts_.time = attribute.value;
            }
        }
    }
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        if (!name.namespaceUri.empty()) return nullptr;
        if (name.localName == L"remote-party") return InOpenElement(remoteParty_);
        static constexpr std::pair<std::wstring_view, std::wstring EventTexts::*> kLeaves[] = {
            {L"type", &EventTexts::type},
            {L"name", &EventTexts::name},
            {L"destination", &EventTexts::destination},
            {L"duration", &EventTexts::duration},
            {L"id", &EventTexts::id},
            {L"isRead", &EventTexts::isRead}};
        for (const auto& [leaf, text] : kLeaves) {
            if (name.localName == leaf) {
                leaf_.Aim(texts_.*text);
                return InOpenElement(leaf_);
            }
        }
        return nullptr;
    }
    void End() override {
        if (result_.complete) {
            const bool inPlace = next_ != stored_.end() && texts_.Equal(*next_);
            if (next_ != stored_.end()) ++next_;
            result_.inPlace.push_back(inPlace);
            if (inPlace) return;
        }
        result_.events.push_back(texts_.Event());
    }

private:
    class RemoteParty final : public SaxToken {
    public:
        explicit RemoteParty(Event& event) : event_(event) {}
        std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
            if (!name.Is(L"", L"uri")) return nullptr;
            event_.leaf_.Aim(event_.texts_.uri);
            return InOpenElement(event_.leaf_);
        }

    private:
        Event& event_;
    };

    LogEvents& result_;
    const std::list<LogEvent>& stored_;
    std::list<LogEvent>::const_iterator next_;
    EventTexts texts_;
    Leaf leaf_;
    RemoteParty remoteParty_{*this};
};

class CallLog final : public SaxToken {
public:
    CallLog(LogEvents& result, const std::list<LogEvent>& stored) : event_(result, stored) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name,
                                          const SaxAttributes& attributes) override {
        if (!name.Is(L"", L"log")) return nullptr;
        event_.Begin(attributes);
        return InOpenElement(event_);
    }

private:
    Event event_;
};

class Document final : public SaxToken {
public:
    Document(LogEvents& result, const std::list<LogEvent>& stored)
        : result_(result), stored_(stored) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name,
                                          const SaxAttributes& attributes) override {
        if (!name.Is(L"", L"calllog")) return nullptr;
        result_.complete = attributes.GetValueOrEmpty(L"partial") == L"false";
        return std::make_shared<CallLog>(result_, stored_);
    }

private:
    LogEvents& result_;
    const std::list<LogEvent>& stored_;
};

}  // namespace

EventLogRequest::EventLogRequest(IHttpAccount& account, const std::wstring& address,
                                 const std::wstring& suffix, SuccessCallback onSuccess,
                                 FailureCallback onFailure)
    : HttpRequest(account, address + suffix, std::move(onSuccess), std::move(onFailure)) {
    AddHeader(L"Accept: text/xml");
    Get();
}

LogEvents& EventLogRequest::GetLogEvents(const std::list<LogEvent>& stored) {
    result_ = LogEvents{};
    const std::string& body = GetResponseBody();
    try {
        ParseSaxDocument(L"EventLogRequest", body, std::make_shared<Document>(result_, stored));
    } catch (const XMLSAX::ParseException&) {
        result_ = LogEvents{};
        throw;
    }
    return result_;
}

}  // namespace mdl::eventlog
