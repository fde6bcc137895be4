#include "engine/history/eventlogrequest.h"

#include <optional>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "xml/parseexception.h"
#include "xml/parsesaxdocument.h"
#include "xml/saxtoken.h"

namespace mdl::eventlog {

namespace {

orlisk::LogChannel g_channel(L"history");

// The texts one "log" element gave; absent ones leave the event's defaults.
struct EventTexts {
    std::optional<std::wstring> date, time, type, name, destination, duration, id, isRead, uri;
};

// A text element: its text, untrimmed, becomes present at the end tag. One leaf serves every
// text element of an event in turn.
class Leaf final : public SaxToken {
public:
    void Aim(std::optional<std::wstring>& target) { target_ = &target; }
    void SetValue(const std::wstring&) override {}
    void End() override { *target_ = TakeText(); }

private:
    std::optional<std::wstring>* target_ = nullptr;
};

class RemoteParty final : public SaxToken {
public:
    explicit RemoteParty(EventTexts& texts) : texts_(texts) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        if (!name.Is(L"", L"uri")) return nullptr;
        leaf_->Aim(texts_.uri);
        return leaf_;
    }

private:
    EventTexts& texts_;
    std::shared_ptr<Leaf> leaf_ = std::make_shared<Leaf>();
};

// An event's text elements are leaves of its own (aliased to it), so that reading one allocates
// no token.
class Event final : public SaxToken, public std::enable_shared_from_this<Event> {
public:
    Event(std::list<LogEvent>& events, const SaxAttributes& attributes) : events_(events) {
        for (auto [name, target] : {std::pair{L"date", &texts_.date}, {L"time", &texts_.time}}) {
            auto value = attributes.GetValueOrEmpty(name);
            if (!value.empty()) *target = std::move(value);
        }
    }
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        if (name.Is(L"", L"remote-party")) {
            return std::shared_ptr<SaxToken>(shared_from_this(), &remoteParty_);
        }
        const std::pair<std::wstring_view, std::optional<std::wstring>*> leaves[] = {
            {L"type", &texts_.type},
            {L"name", &texts_.name},
            {L"destination", &texts_.destination},
            {L"duration", &texts_.duration},
            {L"id", &texts_.id},
            {L"isRead", &texts_.isRead}};
        for (const auto& [leaf, target] : leaves) {
            if (name.Is(L"", leaf)) {
                leaf_.Aim(*target);
                return std::shared_ptr<SaxToken>(shared_from_this(), &leaf_);
            }
        }
        return nullptr;
    }
    void End() override {
        LogEvent event;
        const std::pair<std::optional<std::wstring>*, std::wstring*> fields[] = {
            {&texts_.id, &event.id},
            {&texts_.type, &event.type},
            {&texts_.date, &event.date},
            {&texts_.time, &event.time},
            {&texts_.name, &event.name},
            {&texts_.destination, &event.destination},
            {&texts_.duration, &event.duration},
            {&texts_.uri, &event.remotePartyUri}};
        for (const auto& [text, field] : fields) {
            if (*text) *field = std::move(**text);
        }
        event.isRead = texts_.isRead == L"true";
        events_.push_back(std::move(event));
    }

private:
    std::list<LogEvent>& events_;
    EventTexts texts_;
    Leaf leaf_;
    RemoteParty remoteParty_{texts_};
};

class CallLog final : public SaxToken {
public:
    explicit CallLog(LogEvents& result) : result_(result) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name,
                                          const SaxAttributes& attributes) override {
        return name.Is(L"", L"log") ? std::make_shared<Event>(result_.events, attributes) : nullptr;
    }

private:
    LogEvents& result_;
};

class Document final : public SaxToken {
public:
    explicit Document(LogEvents& result) : result_(result) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name,
                                          const SaxAttributes& attributes) override {
        if (!name.Is(L"", L"calllog")) return nullptr;
        result_.complete = attributes.GetValueOrEmpty(L"partial") == L"false";
        return std::make_shared<CallLog>(result_);
    }

private:
    LogEvents& result_;
};

}  // namespace

EventLogRequest::EventLogRequest(IHttpAccount& account, const std::wstring& address,
                                 const std::wstring& suffix, SuccessCallback onSuccess,
                                 FailureCallback onFailure)
    : HttpRequest(account, address + suffix, std::move(onSuccess), std::move(onFailure)) {
    AddHeader(L"Accept: text/xml");
    Get();
}

LogEvents& EventLogRequest::GetLogEvents() {
    result_ = LogEvents{};
    const std::string& body = GetResponseBody();
    try {
        ParseSaxDocument(L"EventLogRequest", body, std::make_shared<Document>(result_));
    } catch (const XMLSAX::ParseException&) {
        result_ = LogEvents{};
        throw;
    }
    return result_;
}

}  // namespace mdl::eventlog
