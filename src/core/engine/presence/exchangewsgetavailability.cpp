/*
 * Asks an Exchange server when a list of people are busy and turns the answer into calendar items
 * per person. The constructor builds the SOAP body and posts it at once; GetUsers later parses the
 * stored response. Parsing walks a chain of SAX tokens: Event fills the list its View owns, View
 * hands its result to Response, and Response files it through AddCalendarItemsForResponse. The
 * request's people, start and interval are kept, because answers are matched by position and the
 * merged codes are laid out from that start.
 */
#include "engine/presence/exchangewsgetavailability.h"

#include <cstdio>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <optional>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "engine/http/httprequest.h"
#include "engine/http/ihttpaccount.h"
#include "engine/presence/isotime.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/stringutils.h"
#include "orliskutils/textconversion.h"
#include "platform/localtimezonerules.h"
#include "xml/internalexception.h"
#include "xml/parseexception.h"
#include "xml/parsesaxdocument.h"
#include "xml/saxtoken.h"
#include "xml/xmltoken.h"

namespace exchange {

namespace {

namespace pt = boost::posix_time;

orlisk::LogChannel g_channel(L"presence");

constexpr const char* kSoapNs = "http://schemas.xmlsoap.org/soap/envelope/";
constexpr const char* kMessagesNs = "http://schemas.microsoft.com/exchange/services/2006/messages";
constexpr const char* kTypesNs = "http://schemas.microsoft.com/exchange/services/2006/types";
constexpr const wchar_t* kSoap = L"http://schemas.xmlsoap.org/soap/envelope/";
constexpr const wchar_t* kMessages =
    L"http://schemas.microsoft.com/exchange/services/2006/messages";
constexpr const wchar_t* kTypes = L"http://schemas.microsoft.com/exchange/services/2006/types";

// Inserts `content` as it stands, so free text must be escaped by the caller. The prefix t is
// bound on the envelope in RequestBody; Element("Bias", "60") gives <t:Bias>60</t:Bias>.
std::string Element(const std::string& name, const std::string& content) {
    return "<t:" + name + ">" + content + "</t:" + name + ">";
}

// One change between standard and summer time, as a nested element. Day 0 is Sunday, and a day
// outside 0 to 6 is also written as Sunday, so the table is never read out of bounds.
std::string Transition(const char* name, const orlisk::LocalTimeZoneRules::Transition& t) {
    static const char* const kDays[] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                        "Thursday", "Friday", "Saturday"};
    char time[16];
    std::snprintf(time, sizeof time, "%02d:%02d:00", t.hour, t.minute);
    return Element(
        name, Element("Bias", std::to_string(t.bias)) + Element("Time", time) +
                  Element("DayOrder", std::to_string(t.occurrence)) +
                  Element("Month", std::to_string(t.month)) +
                  Element("DayOfWeek",
                          t.dayOfWeek >= 0 && t.dayOfWeek <= 6 ? kDays[t.dayOfWeek] : "Sunday"));
}

// Cuts to the 19 characters of "2018-03-07T09:05:03", which removes the Z: the time is local to
// the declared zone, and a Z would mark it as UTC. FormatIsoUtc throws for a special value, so
// that case takes the other formatter and yields the date library's word.
std::string Naive(const pt::ptime& time) {
    return orlisk::ToNarrowString(time.is_special() ? mdl::isotime::FormatIsoExtended(time)
                                                    : mdl::isotime::FormatIsoUtc(time))
        .substr(0, 19);
}

// Claims the one child `name` of namespace `ns` with the token `make` builds.
class Step final : public SaxToken {
public:
    // Keeps the two pointers without copying the text, so both strings must outlive the token.
    // `make` runs again for each matching child, which gives repeated siblings a fresh token each.
    Step(const wchar_t* ns, const wchar_t* name, std::function<std::shared_ptr<SaxToken>()> make)
        : ns_(ns), name_(name), make_(std::move(make)) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        return name.Is(ns_, name_) ? make_() : nullptr;
    }

private:
    const wchar_t* ns_;
    const wchar_t* name_;
    std::function<std::shared_ptr<SaxToken>()> make_;
};

// Builds the chain from the inside out. For steps A, B the first pass yields a factory for a Step
// that claims B and then calls `last`; the second wraps it in a Step that claims A, which is
// returned. Inner tokens are created only when their element arrives.
std::shared_ptr<SaxToken> Path(
    std::initializer_list<std::pair<const wchar_t*, const wchar_t*>> steps,
    std::function<std::shared_ptr<SaxToken>()> last) {
    std::function<std::shared_ptr<SaxToken>()> make = std::move(last);
    for (auto it = std::rbegin(steps); it != std::rend(steps); ++it) {
        const auto [ns, name] = *it;
        // `make` is captured by value: the lambda must hold the previous factory, since by
        // reference it would end up calling itself.
        make = [ns, name, make] { return std::make_shared<Step>(ns, name, make); };
    }
    return make();
}

// One <CalendarEvent>: an item once its start, end and busy type have been read.
class Event final : public SaxToken {
public:
    explicit Event(std::vector<CalendarItem>& events) : events_(events) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        if (name.namespaceUri != kTypes) return nullptr;
        if (name.localName == L"StartTime") return Capture(start_);
        if (name.localName == L"EndTime") return Capture(end_);
        if (name.localName == L"BusyType") return Capture(busy_);
        // The details sit one level deeper but write into this event's own fields, so End finds
        // them beside the times.
        if (name.localName == L"CalendarEventDetails") return std::make_shared<Details>(*this);
        return nullptr;
    }
    void End() override {
        // Tests only that the three elements appeared. One that is present but empty passes here:
        // an empty time is caught by the special-value test below, and an empty busy type counts
        // as busy.
        if (!start_ || !end_ || !busy_) return;
        CalendarItem item;
        // Despite its name the parser converts nothing, and its result does not tell whether the
        // text was readable. An unreadable text leaves the item's time as it was, so the later
        // test relies on a new item starting with special times.
        mdl::isotime::ParseIsoUtc(*start_, item.start);
        mdl::isotime::ParseIsoUtc(*end_, item.end);
        // The server writes the zone the request declared, the computer's: back to UTC.
        item.start = mdl::isotime::LocalToUtc(item.start);
        // In a zone one hour ahead of UTC, an end written as 10:00 becomes 09:00 here. Special
        // values pass through unchanged, so the test can follow the conversion.
        item.end = mdl::isotime::LocalToUtc(item.end);
        // A time that does not read cannot be shown: the event is dropped.
        if (item.start.is_special() || item.end.is_special()) return;
        // The match is exact, and any word not listed falls through to BUSY, so an unfamiliar
        // status still shows the person as occupied.
        item.busyStatus = *busy_ == L"Free"        ? CalendarItem::FREE
                          : *busy_ == L"Tentative" ? CalendarItem::TENTATIVE
                          : *busy_ == L"OOF"       ? CalendarItem::OOF
                                                   : CalendarItem::BUSY;
        if (subject_) item.subject = *subject_;
        // privateKnown separates an event the server called not private from one it said nothing
        // about.
        if (private_) {
            item.privateKnown = true;
            item.isPrivate = *private_ == L"true" ? 1 : 0;
        }
        events_.push_back(item);
    }

private:
    class Details final : public SaxToken {
    public:
        explicit Details(Event& event) : event_(event) {}
        std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
            if (name.Is(kTypes, L"Subject")) return Capture(event_.subject_);
            if (name.Is(kTypes, L"IsPrivate")) return Capture(event_.private_);
            return nullptr;
        }

    private:
        Event& event_;
    };

    // Engages the optional before any text arrives, so an empty element still counts as present
    // and a repeated one starts over. The token refers to the string inside `target`, which must
    // stay in place while the token is in use.
    static std::shared_ptr<SaxToken> Capture(std::optional<std::wstring>& target) {
        target.emplace();
        return std::make_shared<XmlToken<std::wstring&>>(*target);
    }

    std::vector<CalendarItem>& events_;
    std::optional<std::wstring> start_, end_, busy_, subject_, private_;
};

// One <FreeBusyResponse>: its view's events, else the runs of its merged codes.
class Response final : public SaxToken {
public:
    // `index` is the counter in GetUsers, shared by the responses of one parse.
    Response(ExchangeWsGetAvailability& owner, std::size_t& index, const pt::ptime& start,
             int intervalMinutes)
        : owner_(owner), index_(index), start_(start), intervalMinutes_(intervalMinutes) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        if (!name.Is(kMessages, L"FreeBusyView")) return nullptr;
        return std::make_shared<View>(*this);
    }
    void End() override {
        // Without a usable view nothing is filed, so the person is missing from the result instead
        // of having an empty list.
        if (items_) owner_.AddCalendarItemsForResponse(index_, std::move(*items_));
        // Counts every answer, even one that filed nothing. If the second of three people gets no
        // view, the third answer still has index 2 and reaches the right person.
        ++index_;
    }

private:
    class View final : public SaxToken {
    public:
        explicit View(Response& response) : response_(response) {}
        std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
            if (name.Is(kTypes, L"MergedFreeBusy")) {
                merged_.emplace();
                return std::make_shared<XmlToken<std::wstring&>>(*merged_);
            }
            if (name.Is(kTypes, L"CalendarEventArray")) {
                // The factory captures this View, whose list collects the events, so the View must
                // outlive the Step.
                return std::make_shared<Step>(kTypes, L"CalendarEvent",
                                              [this] { return std::make_shared<Event>(events_); });
            }
            return nullptr;
        }
        void End() override {
            // Events win over codes. Codes are used when no event survived Event::End, and a view
            // with neither leaves items_ unset.
            if (!events_.empty()) {
                response_.items_ = std::move(events_);
            } else if (merged_) {
                response_.items_ = BusyRunsFromFreeBusyCodes(*merged_, response_.start_,
                                                             response_.intervalMinutes_);
            }
        }

    private:
        Response& response_;
        std::vector<CalendarItem> events_;
        std::optional<std::wstring> merged_;
    };

    ExchangeWsGetAvailability& owner_;
    std::size_t& index_;
    const pt::ptime start_;
    const int intervalMinutes_;
    std::optional<std::vector<CalendarItem>> items_;
};

}  // namespace

// The interval is divided down to whole minutes: 1800 seconds give 30, and so do 1859. The same
// rounded value goes into the request and later spaces the merged codes, so the two must not
// diverge.
ExchangeWsGetAvailability::ExchangeWsGetAvailability(
    mdl::IHttpAccount& account, const std::wstring& serverUrl, const std::wstring& userName,
    const std::wstring& password, const pt::ptime& start, const pt::ptime& end,
    const std::vector<std::wstring>& people, int kind, int intervalSeconds, Completed onCompleted,
    Failed onFailed)
    : people_(people), start_(start), intervalMinutes_(intervalSeconds / 60) {
    http_ = std::make_shared<mdl::HttpRequest<mdl::StoreMemPolicy>>(
        account.GetHttpManager(), userName, password, serverUrl + L"/EWS/Exchange.asmx",
        std::move(onCompleted), std::move(onFailed));
    // SOAP 1.1 names the operation in this header as a quoted URI, here the messages namespace
    // followed by the operation.
    http_->AddHeader(L"SOAPAction: \"" + orlisk::ToWideString(kMessagesNs) +
                     L"/GetUserAvailability\"");
    const std::string body = RequestBody(start, end, people, kind != 0, intervalMinutes_);
    ORLISK_LOG(g_channel, orlisk::sev::debug)
        << L"ExchangeWsGetAvailability::ExchangeWsGetAvailability: Setting body content to: "
        << body;
    http_->SetRequestBody(body);
    // Sends the request, so the header and body have to be set before this.
    http_->Post(L"text/xml; charset=utf-8");
}

ExchangeWsGetAvailability::~ExchangeWsGetAvailability() = default;

// The window is written without a zone, so it must be converted by the same rules that the
// TimeZone element declares: with a zone one hour ahead, a start of 08:00 UTC goes out as 09:00.
// The mailboxes keep the order of `people`, on which the matching of answers depends.
std::string ExchangeWsGetAvailability::RequestBody(const pt::ptime& start, const pt::ptime& end,
                                                   const std::vector<std::wstring>& people,
                                                   bool mergedOnly, int intervalMinutes) {
    const orlisk::LocalTimeZoneRules zone = orlisk::GetLocalTimeZoneRules();
    std::string mailboxes;
    for (const auto& person : people) {
        // Only the address is free text, so it alone is escaped; the other values are fixed words.
        mailboxes +=
            Element("MailboxData",
                    Element("Email", Element("Address", orlisk::XmlEscapeUtf8(person))) +
                        Element("AttendeeType", "Required") + Element("ExcludeConflicts", "false"));
    }
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?><soap:Envelope xmlns:soap=\"") +
           kSoapNs +
           "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\" xmlns:t=\"" +
           kTypesNs + "\"><soap:Body><m:GetUserAvailabilityRequest xmlns:m=\"" + kMessagesNs +
           "\">" +
           Element("TimeZone", Element("Bias", std::to_string(zone.bias)) +
                                   Transition("StandardTime", zone.standard) +
                                   Transition("DaylightTime", zone.daylight)) +
           "<m:MailboxDataArray>" + mailboxes + "</m:MailboxDataArray>" +
           Element(
               "FreeBusyViewOptions",
               Element("TimeWindow", Element("StartTime", Naive(mdl::isotime::UtcToLocal(start))) +
                                         Element("EndTime", Naive(mdl::isotime::UtcToLocal(end)))) +
                   Element("MergedFreeBusyIntervalInMinutes", std::to_string(intervalMinutes)) +
                   Element("RequestedView", mergedOnly ? "MergedOnly" : "Detailed")) +
           "</m:GetUserAvailabilityRequest></soap:Body></soap:Envelope>";
}

// Returns the member itself: the reference is valid while this object lives, and the next call
// refills what it refers to.
CalendarUsers& ExchangeWsGetAvailability::GetUsers() {
    const std::string body = http_->GetResponseBody();
    ORLISK_LOG(g_channel, orlisk::sev::debug)
        << L"ExchangeWsGetAvailability::GetUsers: Response data to parse is: " << body;
    // Needed for a repeated call, since filing does not overwrite an entry that is already there.
    users_.clear();
    std::size_t index = 0;
    auto root = Path({{kSoap, L"Envelope"},
                      {kSoap, L"Body"},
                      {kMessages, L"GetUserAvailabilityResponse"},
                      {kMessages, L"FreeBusyResponseArray"},
                      {kMessages, L"FreeBusyResponse"}},
                     [this, &index] {
                         return std::make_shared<Response>(*this, index, start_, intervalMinutes_);
                     });
    // Answers are filed one by one as each response ends, so those completed before an exception
    // remain in users_.
    try {
        ParseSaxDocument(L"ExchangeWsGetAvailability::GetUsers", body, root);
    } catch (const XMLSAX::ParseException&) {
        // Logged by the parser with the body; what was read stands.
    } catch (const XMLSAX::InternalException& e) {
        ORLISK_LOG(g_channel, orlisk::sev::error)
            << L"ExchangeWsGetAvailability::GetUsers, Can't configure SAX parser: " << e.what();
    }
    return users_;
}

void ExchangeWsGetAvailability::AddCalendarItemsForResponse(std::size_t index,
                                                            std::vector<CalendarItem> items) {
    // Guards people_ against an answer list longer than the list asked for; surplus answers are
    // logged and dropped.
    if (index >= people_.size()) {
        ORLISK_LOG(g_channel, orlisk::sev::debug)
            << L"ExchangeWsGetAvailability::AddCalendarItemsForResponse, answer " << index
            << L" but " << people_.size() << L" people asked";
        return;
    }
    users_.emplace(people_[index], std::move(items));
}

}  // namespace exchange
