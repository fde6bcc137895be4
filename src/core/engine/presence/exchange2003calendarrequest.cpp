/*
 * Builds one WebDAV SEARCH for a mailbox's calendar folder and turns the XML answer into calendar
 * items. The constructor checks the names, joins URL and query, and sends; a refused name never
 * gets an `http_`, only a timer that reports the refusal. On success the callback runs
 * ParseCalendarItems before the caller's `onCompleted`, so the items are there when the caller
 * asks. Parsing goes down a chain of DavStep tokens to one Prop for each <prop>, and each Prop
 * appends to the request's `items_` at its end tag.
 */
#include "engine/presence/exchange2003calendarrequest.h"

#include <algorithm>
#include <optional>
#include <sstream>

#include <boost/algorithm/string/replace.hpp>
#include <boost/date_time/posix_time/posix_time.hpp>

#include "engine/core/isettingsmanager.h"
#include "engine/http/httprequest.h"
#include "engine/http/ihttpaccount.h"
#include "engine/presence/isotime.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/urlescape.h"
#include "platform/asyncexec.h"
#include "xml/internalexception.h"
#include "xml/parseexception.h"
#include "xml/parsesaxdocument.h"
#include "xml/saxtoken.h"
#include "xml/writexml.h"
#include "xml/xmlelement.h"
#include "xml/xmltoken.h"

namespace exchange2003 {

namespace {

namespace pt = boost::posix_time;
using exchange::CalendarItem;

orlisk::LogChannel g_channel(L"presence");

constexpr const wchar_t* kDav = L"DAV:";
constexpr const wchar_t* kCalendar = L"urn:schemas:calendar:";
constexpr const wchar_t* kMail = L"urn:schemas:httpmail:";
// The MAPI named-property namespace of the appointment property set, in which the private flag
// (id 0x8506) lives.
constexpr const wchar_t* kAppointmentProperties =
    L"http://schemas.microsoft.com/mapi/id/{00062008-0000-0000-C000-000000000046}/";
// "0x8506" is no XML name: the reply's element is renamed before it is read.
constexpr const char* kPrivateFlagAsSent = "f:0x8506";
// The local part must stay equal to `kPrivateFlagName`, which Prop compares with once the parser
// has resolved the "f" prefix to its namespace.
constexpr const char* kPrivateFlagAsRead = "f:orlisk_private_flag";
constexpr const wchar_t* kPrivateFlagName = L"orlisk_private_flag";
constexpr const wchar_t* kPrivateSubject = L"Private Appointment";

// The full header line, name included, as it is handed to AddHeader.
constexpr const wchar_t* kUserAgent =
    L"User-Agent: Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0; SLCC1; .NET CLR 2.0.50727; "
    L".NET CLR 3.0.04506; .NET CLR 1.1.4322; InfoPath.2; .NET CLR 3.5.21022)";

// "2018-05-04 08:20:00": the query's form of a time.
std::wstring QueryTime(const pt::ptime& time) {
    const std::wstring iso = mdl::isotime::FormatIsoExtended(time);
    // The cuts below need 19 characters, the length of "2018-05-04T08:20:00". They take the first
    // 10 for the date, skip the "T" and take 8 for the time, which drops any fraction of a second.
    if (iso.size() < 19) return iso;
    return iso.substr(0, 10) + L" " + iso.substr(11, 8);
}

std::shared_ptr<SaxToken> Capture(std::optional<std::wstring>& target) {
    // Filling the optional here records that the element was present even if its text stays empty,
    // and a repeated element starts over from an empty string. The token gets a reference to that
    // string, so the Prop that owns it has to outlive the token.
    target.emplace();
    return std::make_shared<XmlToken<std::wstring&>>(*target);
}

// One <prop>: an item once its start, end and busy status read.
class Prop final : public SaxToken {
public:
    explicit Prop(std::vector<CalendarItem>& items) : items_(items) {}
    // Matches on namespace and local name together, so the prefixes the server picks don't matter
    // here. An element that isn't matched gets no token.
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        if (name.Is(kMail, L"subject")) return Capture(subject_);
        if (name.Is(kCalendar, L"dtstart")) return Capture(start_);
        if (name.Is(kCalendar, L"dtend")) return Capture(end_);
        if (name.Is(kCalendar, L"busystatus")) return Capture(busy_);
        if (name.Is(kAppointmentProperties, kPrivateFlagName)) return Capture(private_);
        return nullptr;
    }
    // Runs once all children are in, so the order of the properties in the answer is irrelevant.
    // Start "2018-05-04T08:20:00.000Z", a readable end, "BUSY" and private flag "1" give a BUSY
    // item whose subject is "Private Appointment"; the real subject is not copied. A missing
    // subject alone only leaves the item's subject empty.
    void End() override {
        CalendarItem item;
        if (!Time(start_, item.start) || !Time(end_, item.end) || !busy_) return;
        if (*busy_ == L"FREE") {
            item.busyStatus = CalendarItem::FREE;
        } else if (*busy_ == L"BUSY") {
            item.busyStatus = CalendarItem::BUSY;
        } else if (*busy_ == L"TENTATIVE") {
            item.busyStatus = CalendarItem::TENTATIVE;
        } else if (*busy_ == L"OOF") {
            item.busyStatus = CalendarItem::OOF;
        } else {
            // A status outside the four known words drops the whole item instead of guessing one.
            // The comparison is case-sensitive.
            return;
        }
        // Privacy reaches the owner through the subject only.
        item.subject = private_ && *private_ == L"1" ? kPrivateSubject : subject_.value_or(L"");
        items_.push_back(item);
    }

private:
    // Exchange writes UTC ("2018-05-04T08:20:00.000Z"); the time stays in UTC.
    static bool Time(const std::optional<std::wstring>& text, pt::ptime& out) {
        if (!text) return false;
        // Preset to a special value, so that text which leaves `out` without a real time is turned
        // down by the check below; ParseIsoUtc's own result is not looked at.
        out = pt::ptime(pt::not_a_date_time);
        mdl::isotime::ParseIsoUtc(*text, out);
        return !out.is_special();
    }

    // Refers to the vector of the request that is parsing, so finished items outlast the tokens.
    std::vector<CalendarItem>& items_;
    std::optional<std::wstring> subject_, start_, end_, busy_, private_;
};

// Claims the child `name` in "DAV:" with a token `make` builds.
class DavStep final : public SaxToken {
public:
    // `name` is kept as a pointer, not copied; the callers pass literals, which live long enough.
    DavStep(const wchar_t* name, std::function<std::shared_ptr<SaxToken>()> make)
        : name_(name), make_(std::move(make)) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        // `make_` runs anew for every matching child, so each <response>, <propstat> and <prop>
        // gets fresh tokens and no value carries over from one appointment to the next. When a
        // server lists properties it didn't find in a second <propstat>, that one's Prop lacks a
        // usable start, end or status and adds nothing.
        return name.Is(kDav, name_) ? make_() : nullptr;
    }

private:
    const wchar_t* name_;
    std::function<std::shared_ptr<SaxToken>()> make_;
};

}  // namespace

ExchangeCalendarRequest::ExchangeCalendarRequest(
    mdl::IHttpAccount& account, const std::wstring& serverUrl, const std::wstring& userName,
    const std::wstring& password, const std::wstring& mailbox, const std::wstring& folder,
    const pt::ptime& start, const pt::ptime& end, Completed onCompleted, Failed onFailed) {
    std::wstring mailboxPart = mailbox;
    if (account.GetSettingsManager()->GetBool(L"/general/outlook-2003-compatibility", false)) {
        // "user@host" becomes "user". Without an "@", find returns npos and substr keeps the whole
        // name.
        mailboxPart = mailbox.substr(0, mailbox.find(L'@'));
    }
    // Checked after the shortening, so a mailbox such as "@host", which shrinks to nothing, is
    // refused too. Special times (not-a-date-time, infinities) are refused because the query needs
    // real ones.
    if (!IsAcceptableName(mailboxPart) || !IsAcceptableName(folder) || start.is_special() ||
        end.is_special()) {
        ORLISK_LOG(g_channel, orlisk::sev::warning)
            << L"ExchangeCalendarRequest::ExchangeCalendarRequest, refused mailbox or folder";
        // Reported from the loop: the owner has its request before it hears of it.
        refusal_ = std::make_unique<mdl::AsyncExec>(
            [onFailed] {
                if (onFailed) onFailed(kRefusedName, 0);
            },
            0, true);
        return;
    }
    // Both names are escaped for the URL path only. Query gets them unescaped, which is why the
    // check above has to come first.
    const std::wstring url = serverUrl + L"/exchange/" + orlisk::UrlEscape(mailboxPart, true) +
                             L"/" + orlisk::UrlEscape(folder, true) + L"/";
    http_ = std::make_shared<mdl::HttpRequest<mdl::StoreMemPolicy>>(
        account.GetHttpManager(), userName, password, url,
        [this, onCompleted](long status) {
            // Parsing comes before the caller's report, since `onCompleted` is the caller's cue to
            // read GetCalendarItems.
            ParseCalendarItems();
            if (onCompleted) onCompleted(status);
        },
        std::move(onFailed));
    // Body and headers have to be in place before Search starts the request.
    http_->SetRequestBody(RequestBody(Query(mailboxPart, folder, start, end)));
    http_->AddHeader(L"Accept: text/xml");
    http_->AddHeader(kUserAgent);
    http_->Search(L"text/xml");
}

ExchangeCalendarRequest::~ExchangeCalendarRequest() = default;

bool ExchangeCalendarRequest::IsAcceptableName(const std::wstring& name) {
    // Quotes could end a literal in the query and "/" would add a level to the folder path. Spaces
    // pass: "My Calendar" is accepted, "a/b" and the empty name are not.
    return !name.empty() && std::none_of(name.begin(), name.end(), [](wchar_t c) {
        return c == L'"' || c == L'\'' || c == L'/' || c < 0x20 || c == 0x7f;
    });
}

// Inclusive within the window: an appointment that starts when the window does (the hour, while
// the window starts at the last ten-minute mark) or fills it exactly is one of its appointments.
std::wstring ExchangeCalendarRequest::Query(const std::wstring& mailbox, const std::wstring& folder,
                                            const pt::ptime& start, const pt::ptime& end) {
    const std::wstring from = QueryTime(start);
    const std::wstring to = QueryTime(end);
    // Three cases joined by OR: wholly inside the window, running over its start, running over its
    // end. For a window of 08:20 to 10:20, 08:20-09:00 meets the first, 08:00-08:30 the second and
    // 10:00-11:00 the third, while 08:00-11:00 meets the last two. 08:00-08:20 and 10:20-11:00
    // only touch the window and meet none.
    return std::wstring(
               L"Select \"urn:schemas:calendar:location\", \"urn:schemas:httpmail:subject\","
               L"\"urn:schemas:calendar:dtstart\", \"urn:schemas:calendar:dtend\","
               L"\"urn:schemas:calendar:busystatus\", \"urn:schemas:calendar:instancetype\",\"") +
           kAppointmentProperties + L"0x8506\" FROM Scope('SHALLOW TRAVERSAL OF \"/exchange/" +
           mailbox + L"/" + folder +
           L"/\"') WHERE NOT \"urn:schemas:calendar:instancetype\" = 1 AND \"DAV:contentclass\" = "
           L"'urn:content-classes:appointment' AND (   ( \"urn:schemas:calendar:dtstart\" >= '" +
           from + L"' AND \"urn:schemas:calendar:dtend\" <= '" + to +
           L"' )    OR ( \"urn:schemas:calendar:dtstart\" < '" + from +
           L"' AND \"urn:schemas:calendar:dtend\" > '" + from +
           L"' )    OR ( \"urn:schemas:calendar:dtstart\" < '" + to +
           L"' AND \"urn:schemas:calendar:dtend\" > '" + to +
           L"' )  ) ORDER BY \"urn:schemas:calendar:dtstart\" ASC";
}

std::string ExchangeCalendarRequest::RequestBody(const std::wstring& query) {
    mdl::XmlElement root(kDav, L"searchrequest");
    // The query contains "<" and ">", so it goes in as element text and the XML writer deals with
    // the markup, rather than being pasted into a string.
    root.AppendElement(kDav, L"sql").AppendText(query);
    std::ostringstream out;
    mdl::WriteXml(out, root);
    return out.str();
}

void ExchangeCalendarRequest::ParseCalendarItems() {
    items_.clear();
    // There is no request after a refused name; the list then stays empty.
    if (!http_) return;
    std::string body = http_->GetResponseBody();
    // Has to happen before parsing, because an XML name can't start with a digit and the parser
    // would stop at the first such tag. The replacement covers the whole body, opening and closing
    // tags alike, and counts on the server using the prefix "f".
    boost::algorithm::replace_all(body, kPrivateFlagAsSent, kPrivateFlagAsRead);
    // Follows multistatus/response/propstat/prop. The lambdas capture `this` and are called while
    // ParseSaxDocument runs below.
    auto root = std::make_shared<DavStep>(L"multistatus", [this] {
        return std::make_shared<DavStep>(L"response", [this] {
            return std::make_shared<DavStep>(L"propstat", [this] {
                return std::make_shared<DavStep>(L"prop",
                                                 [this] { return std::make_shared<Prop>(items_); });
            });
        });
    });
    try {
        ParseSaxDocument(L"ExchangeCalendarRequest::ParseCalendarItems", body, root);
    } catch (const XMLSAX::ParseException&) {
        // Logged by the parser with the body; the items read so far stand.
    } catch (const XMLSAX::InternalException& e) {
        ORLISK_LOG(g_channel, orlisk::sev::error)
            << L"ExchangeCalendarRequest::ParseCalendarItems, Can't configure SAX parser: "
            << e.what();
    }
}

}  // namespace exchange2003
