/*
 * Asks an Exchange 2003 server for the free/busy codes of several addresses in one GET and turns
 * them into busy intervals for each address. The constructor builds the URL and sends it; nothing
 * is parsed until GetUsers is called, which reads the stored body again each time. Nested Opens
 * tokens lead down to one Item per address, and Item writes into `users_`. Start and interval are
 * kept as members because the codes must be converted with the same values that went into the URL.
 */
#include "engine/presence/exchange2003freebusyrequest.h"

#include <optional>
#include <tuple>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "engine/http/httprequest.h"
#include "engine/http/ihttpaccount.h"
#include "engine/presence/isotime.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/urlescape.h"
#include "xml/internalexception.h"
#include "xml/parseexception.h"
#include "xml/parsesaxdocument.h"
#include "xml/saxtoken.h"
#include "xml/xmltoken.h"

namespace exchange2003 {

namespace {

namespace pt = boost::posix_time;
using exchange::CalendarItem;

orlisk::LogChannel g_channel(L"presence");

constexpr const wchar_t* kNamespace = L"WM";
// Some Exchange 2003 servers serve the page only to the browsers they know.
constexpr const wchar_t* kUserAgent =
    L"User-Agent: Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.0; SLCC1; .NET CLR 2.0.50727; "
    L".NET CLR 3.0.04506; .NET CLR 1.1.4322; InfoPath.2; .NET CLR 3.5.21022)";

// One <item>: its address and code string, converted at the end tag.
class Item final : public SaxToken {
public:
    // Holds the map by reference and the other two by value; the map belongs to the request and
    // outlives the parse.
    Item(ExchangeFreeBusyRequest::Users& users, const pt::ptime& start, int intervalMinutes)
        : users_(users), start_(start), intervalMinutes_(intervalMinutes) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        if (name.Is(kNamespace, L"email")) {
            email_.emplace();
            return std::make_shared<XmlToken<std::wstring&>>(*email_);
        }
        if (name.Is(kNamespace, L"fbdata")) {
            codes_.emplace();
            return std::make_shared<XmlToken<std::wstring&>>(*codes_);
        }
        return nullptr;
    }
    void End() override {
        // An item without an address or without a code string is left out of the map, so a caller
        // can find an address it asked for missing.
        if (!email_ || !codes_) return;
        // emplace doesn't overwrite: if the map already has an equal key, the earlier entry stays
        // and this one is dropped.
        users_.emplace(*email_,
                       exchange::BusyRunsFromFreeBusyCodes(*codes_, start_, intervalMinutes_));
    }

private:
    ExchangeFreeBusyRequest::Users& users_;
    const pt::ptime start_;
    const int intervalMinutes_;
    std::optional<std::wstring> email_;
    std::optional<std::wstring> codes_;
};

// Opens one token of `Child` for the element `name` in the page's namespace.
template <typename Child, typename... Args>
class Opens final : public SaxToken {
public:
    // `name` is held as a pointer and must outlive the token; string literals are passed here.
    Opens(const wchar_t* name, Args... args) : name_(name), args_(args...) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        if (!name.Is(kNamespace, name_)) return nullptr;
        // The stored arguments are passed as lvalues and not moved, so they are still intact for
        // the next matching element. With several <item> elements each gets its own Item built
        // from the same tuple.
        return std::apply([](auto&&... a) { return std::make_shared<Child>(a...); }, args_);
    }

private:
    const wchar_t* name_;
    // With `Users&` among the Args the tuple holds a reference, which is how an Item deep in the
    // chain reaches the request's own map. Spelled `Users`, it would fill a copy.
    std::tuple<Args...> args_;
};

}  // namespace

ExchangeFreeBusyRequest::ExchangeFreeBusyRequest(
    mdl::IHttpAccount& account, const std::wstring& serverUrl, const std::wstring& userName,
    const std::wstring& password, const pt::ptime& start, const pt::ptime& end,
    const std::vector<std::wstring>& addresses, int intervalSeconds, Completed onCompleted,
    Failed onFailed)
    : intervalMinutes_(intervalSeconds / 60), start_(start), end_(end) {
    // The interval goes out in whole minutes, and the division drops the rest: 900 seconds give
    // 15, 90 give 1. It takes at least 60 seconds to get a non-zero interval.
    std::wstring url = serverUrl + L"/public/?cmd=freebusy&start=" +
                       mdl::isotime::FormatIsoExtended(start) + L"&end=" +
                       mdl::isotime::FormatIsoExtended(end) + L"&interval=" +
                       std::to_wstring(intervalMinutes_);
    // An address is the user's text: escaped, so a "+" or "&" in it stays part of it.
    for (const auto& address : addresses) url += L"&u=SMTP:" + orlisk::UrlEscape(address, true);
    // The caller's callbacks are passed on unwrapped, so at the time of `onCompleted` the answer
    // is still unparsed.
    http_ = std::make_shared<mdl::HttpRequest<mdl::StoreMemPolicy>>(
        account.GetHttpManager(), userName, password, url, std::move(onCompleted),
        std::move(onFailed));
    // Headers first: Get starts the request.
    http_->AddHeader(L"Accept: text/xml");
    http_->AddHeader(kUserAgent);
    http_->Get();
}

ExchangeFreeBusyRequest::~ExchangeFreeBusyRequest() = default;

ExchangeFreeBusyRequest::Users& ExchangeFreeBusyRequest::GetUsers() {
    // Emptied first, because emplace in Item would otherwise keep the entries of an earlier call.
    // The returned reference is to this same map, so a later call changes what an earlier caller
    // holds.
    users_.clear();
    const std::string body = http_->GetResponseBody();
    using Recipients = Opens<Item, Users&, pt::ptime, int>;
    using Response = Opens<Recipients, const wchar_t*, Users&, pt::ptime, int>;
    using Xml = Opens<Response, const wchar_t*, const wchar_t*, Users&, pt::ptime, int>;
    try {
        // Names are given from the outside in, and each level keeps the first and hands on the
        // rest: Xml matches "response", builds a Response that matches "recipients", which builds
        // a Recipients that matches "item", which builds the Item from the last three arguments.
        ParseSaxDocument(L"ExchangeFreeBusyRequest::GetUsers", body,
                         std::make_shared<Xml>(L"response", L"recipients", L"item", users_, start_,
                                               intervalMinutes_));
    } catch (const XMLSAX::ParseException&) {
        // Logged by the parser with the body; the items read so far stand.
    } catch (const XMLSAX::InternalException& e) {
        ORLISK_LOG(g_channel, orlisk::sev::error)
            << L"ExchangeFreeBusyRequest::GetUsers, Can't configure SAX parser: " << e.what();
    }
    return users_;
}

}  // namespace exchange2003
