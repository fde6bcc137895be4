#include "engine/history/parsehistorydocument.h"

#include <ctime>
#include <cwctype>
#include <iomanip>
#include <limits>
#include <span>
#include <sstream>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "xml/parsesaxdocument.h"
#include "xml/saxtoken.h"

namespace {

orlisk::LogChannel g_channel(L"history");

// The server writes integers bare: any blank, sign-only or non-digit text counts as none, as
// does one beyond the 64-bit range.
std::int64_t StrictInteger(std::string_view text) {
    const bool negative = !text.empty() && text[0] == '-';
    const std::size_t start = (negative || (!text.empty() && text[0] == '+')) ? 1 : 0;
    if (start == text.size()) return 0;
    // Accumulated as a negative number, whose range holds the lowest value too.
    std::int64_t value = 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') return 0;
        const int digit = text[i] - '0';
        if (value < (std::numeric_limits<std::int64_t>::min() + digit) / 10) return 0;
        value = value * 10 - digit;
    }
    if (negative) return value;
    return value == std::numeric_limits<std::int64_t>::min() ? 0 : -value;
}

// Digits only, as a number; -1 for anything else.
int Digits(const std::wstring& text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < L'0' || text[i] > L'9') return -1;
        value = value * 10 + (text[i] - L'0');
    }
    return value;
}

// The server's own form, exactly "YYYY-MM-DDTHH:MM:SSZ" with fields in range, read without a
// stream: a reply holds thousands of times. False for anything else.
bool ReadServerTime(const std::wstring& text, std::tm& utc) {
    if (text.size() != 20 || text[4] != L'-' || text[7] != L'-' || text[10] != L'T' ||
        text[13] != L':' || text[16] != L':' || text[19] != L'Z') {
        return false;
    }
    const int year = Digits(text, 0, 4), month = Digits(text, 5, 2), day = Digits(text, 8, 2);
    const int hour = Digits(text, 11, 2), minute = Digits(text, 14, 2);
    const int second = Digits(text, 17, 2);
    if (year < 0 || month < 1 || month > 12 || day < 1 || day > 31 || hour < 0 || hour > 23 ||
        minute < 0 || minute > 59 || second < 0 || second > 59) {
        return false;
    }
    utc = std::tm{};
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    utc.tm_mday = day;
    utc.tm_hour = hour;
    utc.tm_min = minute;
    utc.tm_sec = second;
    return true;
}

// UTC as the computer's local time, for the thousands of times of one reply: the offset from UTC
// is looked up once per UTC day and serves the day's other times when the day starts and ends
// with the same offset; a day on which the offset changes has each time converted on its own.
// One per parse, so that a time zone set between parses is followed.
class LocalDays {
public:
    // "YYYY-MM-DDTHH:MM:SSZ" in UTC; empty for anything else and for times before 1970.
    std::optional<std::chrono::local_seconds> FromUtc(const std::wstring& text) {
        std::tm utc{};
        if (!ReadServerTime(text, utc)) {
            std::wistringstream in(text);
            in >> std::get_time(&utc, L"%Y-%m-%dT%H:%M:%S");
            if (in.fail() || in.get() != L'Z' || in.peek() != WEOF) return std::nullopt;
        }
        const std::time_t seconds = timegm(&utc);
        if (seconds < 0) return std::nullopt;
        const std::time_t day = seconds / kDay;
        if (day != day_) {
            day_ = day;
            const auto first = OffsetAt(day * kDay);
            const auto last = OffsetAt(day * kDay + kDay - 1);
            offset_ = first == last ? first : std::nullopt;
        }
        const std::optional<std::chrono::seconds> offset = offset_ ? offset_ : OffsetAt(seconds);
        if (!offset) return std::nullopt;
        return std::chrono::local_seconds(std::chrono::seconds(seconds)) + *offset;
    }

private:
    static constexpr std::time_t kDay = 24 * 60 * 60;

    // How far the computer's local time is ahead of UTC at `seconds`.
    static std::optional<std::chrono::seconds> OffsetAt(std::time_t seconds) {
        std::tm local{};
        if (!localtime_r(&seconds, &local)) return std::nullopt;
        const std::chrono::year_month_day day{std::chrono::year(local.tm_year + 1900),
                                              std::chrono::month(local.tm_mon + 1),
                                              std::chrono::day(local.tm_mday)};
        const std::chrono::local_seconds time =
            std::chrono::local_days(day) + std::chrono::hours(local.tm_hour) +
            std::chrono::minutes(local.tm_min) + std::chrono::seconds(local.tm_sec);
        return time.time_since_epoch() - std::chrono::seconds(seconds);
    }

    std::time_t day_ = -1;
    std::optional<std::chrono::seconds> offset_;
};

}  // namespace

// The tokens follow the reply's element path:
//   <communicationLog><flushCache/><generatedAt/><hintCount/>
//     <historyItems><historyItem><itemId/>...<remoteParty>...</remoteParty></historyItem>
//   </historyItems></communicationLog>
// Names are matched exactly and without a namespace. A reply holds thousands of items: the
// tokens below "historyItems" are made once and serve every item in turn.
namespace mdl::commhist::xml {

namespace {

using Item = HistoryItem;
using Value = const std::wstring&;
// An element's untrimmed text as read.
using Raw = std::string_view;

// What the fields of one reply share while it is read.
struct Reading {
    LocalDays localDays;
};

// Fills a field of `Target` from its element's trimmed and untrimmed text.
template <typename Target>
using Setter = void (*)(Target& target, Reading& reading, Value trimmed, Raw untrimmed);

template <typename Target>
struct Field {
    std::wstring_view name;
    Setter<Target> set;
};

// A field's element: for the items, one leaf serves every field of every item in turn.
template <typename Target>
class Leaf final : public SaxToken {
public:
    explicit Leaf(Reading& reading) : reading_(reading) {}
    void Aim(Target& target, Setter<Target> set) {
        target_ = &target;
        set_ = set;
    }
    void SetValue(const std::wstring& value) override {
        set_(*target_, reading_, value, Utf8Text());
    }

private:
    Reading& reading_;
    Target* target_ = nullptr;
    Setter<Target> set_ = nullptr;
};

// The document's own fields; "true" exactly is a true flag.
constexpr Field<HistoryDocument> kDocumentFields[] = {
    {L"flushCache",
     [](HistoryDocument& d, Reading&, Value text, Raw) { d.flushCache = text == L"true"; }},
    {L"generatedAt", [](HistoryDocument& d, Reading&, Value text, Raw) { d.generatedAt = text; }},
    {L"hintCount", [](HistoryDocument& d, Reading&, Value,
                      Raw raw) { d.hintCount = static_cast<std::int32_t>(StrictInteger(raw)); }},
};

// Integers must be bare decimal numbers in their untrimmed text; flags are true exactly for
// "true"; a type or time that cannot be read leaves the default.
constexpr Field<Item> kItemFields[] = {
    {L"itemId", [](Item& i, Reading&, Value, Raw raw) { i.itemId = StrictInteger(raw); }},
    {L"itemType",
     [](Item& i, Reading&, Value text, Raw) {
         if (const auto type = ItemTypeFromText(text)) i.itemType = *type;
     }},
    {L"startTime",
     [](Item& i, Reading& r, Value text, Raw) { i.startTime = r.localDays.FromUtc(text); }},
    {L"duration", [](Item& i, Reading&, Value,
                     Raw raw) { i.duration = static_cast<std::int32_t>(StrictInteger(raw)); }},
    {L"isSeen", [](Item& i, Reading&, Value text, Raw) { i.isSeen = text == L"true"; }},
    {L"isPlayed", [](Item& i, Reading&, Value text, Raw) { i.isPlayed = text == L"true"; }},
    {L"callItemId", [](Item& i, Reading&, Value, Raw raw) { i.callItemId = StrictInteger(raw); }},
    {L"url", [](Item& i, Reading&, Value text, Raw) { i.url = text; }},
    {L"click2CallUrl", [](Item& i, Reading&, Value text, Raw) { i.click2CallUrl = text; }},
};

constexpr Field<Item> kPartyFields[] = {
    {L"displayName", [](Item& i, Reading&, Value text, Raw) { i.remoteParty.displayName = text; }},
    {L"number", [](Item& i, Reading&, Value text, Raw) { i.remoteParty.number = text; }},
    {L"destination", [](Item& i, Reading&, Value text, Raw) { i.remoteParty.destination = text; }},
    {L"contactId", [](Item& i, Reading&, Value text, Raw) { i.remoteParty.contactId = text; }},
};

class XmlHistoryItems;

// "historyItem" and its "remoteParty": each picks the leaf for its known fields.
class FieldsToken final : public SaxToken {
public:
    FieldsToken(XmlHistoryItems& owner, std::span<const Field<Item>> fields, FieldsToken* party)
        : owner_(owner), fields_(fields), party_(party) {}
    void Aim(Item& item) { item_ = &item; }
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override;

private:
    XmlHistoryItems& owner_;
    std::span<const Field<Item>> fields_;
    FieldsToken* party_;
    Item* item_ = nullptr;
};

// Each item joins the document as soon as its start tag is read.
class XmlHistoryItems final : public SaxToken {
public:
    XmlHistoryItems(HistoryDocument& document, Reading& reading)
        : document_(document), leaf_(reading) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        if (!name.Is(L"", L"historyItem")) return nullptr;
        auto item = std::make_shared<Item>();
        item_.Aim(*item);
        party_.Aim(*item);
        document_.items.push_back(std::move(item));
        return InOpenElement(item_);
    }
    Leaf<Item>& LeafFor(Item& item, Setter<Item> set) {
        leaf_.Aim(item, set);
        return leaf_;
    }

private:
    HistoryDocument& document_;
    Leaf<Item> leaf_;
    FieldsToken party_{*this, kPartyFields, nullptr};
    FieldsToken item_{*this, kItemFields, &party_};
};

std::shared_ptr<SaxToken> FieldsToken::CreateChild(const SaxName& name, const SaxAttributes&) {
    if (!name.namespaceUri.empty()) return nullptr;
    for (const Field<Item>& field : fields_) {
        if (name.localName == field.name) return InOpenElement(owner_.LeafFor(*item_, field.set));
    }
    if (party_ && name.localName == L"remoteParty") return InOpenElement(*party_);
    return nullptr;
}

class XmlCommunicationLog final : public SaxToken {
public:
    XmlCommunicationLog(HistoryDocument& document, Reading& reading)
        : document_(document), reading_(reading) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        if (!name.namespaceUri.empty()) return nullptr;
        if (name.localName == L"historyItems")
            return std::make_shared<XmlHistoryItems>(document_, reading_);
        for (const auto& field : kDocumentFields) {
            if (name.localName != field.name) continue;
            auto leaf = std::make_shared<Leaf<HistoryDocument>>(reading_);
            leaf->Aim(document_, field.set);
            return leaf;
        }
        return nullptr;
    }

private:
    HistoryDocument& document_;
    Reading& reading_;
};

class XmlDocument final : public SaxToken {
public:
    explicit XmlDocument(HistoryDocument& document) : document_(document) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        if (name.Is(L"", L"communicationLog"))
            return std::make_shared<XmlCommunicationLog>(document_, reading_);
        return nullptr;
    }

private:
    HistoryDocument& document_;
    Reading reading_;
};

}  // namespace
}  // namespace mdl::commhist::xml

namespace mdl::commhist {

namespace {

void Link(const std::shared_ptr<HistoryItem>& media, const std::shared_ptr<HistoryItem>& call) {
    call->hasMediaItem = true;
    media->relatedItems.push_back(call);
    call->relatedItems.push_back(media);
}

// Links media items to their calls, then drops the items without an id. Only the calls that
// media items name are indexed: a reply of thousands of items would otherwise take quadratic
// time, or an index entry per item.
void LinkAndPrune(HistoryDocument& document) {
    std::unordered_map<std::int64_t, std::vector<std::shared_ptr<HistoryItem>>> calls;
    for (const auto& item : document.items) {
        if (item->itemId != 0 && item->IsMedia() && item->callItemId != 0)
            calls.try_emplace(item->callItemId);
    }
    if (!calls.empty()) {
        for (const auto& item : document.items) {
            if (const auto call = calls.find(item->itemId); call != calls.end())
                call->second.push_back(item);
        }
        for (const auto& item : document.items) {
            if (item->itemId == 0 || !item->IsMedia() || item->callItemId == 0) continue;
            for (const auto& call : calls.find(item->callItemId)->second) Link(item, call);
        }
    }
    document.items.remove_if([](const auto& item) { return item->itemId == 0; });
}

}  // namespace

std::shared_ptr<HistoryDocument> ParseHistoryDocument(std::string_view utf8Reply) {
    ORLISK_LOG(g_channel, orlisk::sev::debug)
        << "Received Comms Hist Document: " << std::string(utf8Reply);
    auto document = std::make_shared<HistoryDocument>();
    ParseSaxDocument(L"CommHistoryRequest::GetHistoryItems", utf8Reply,
                     std::make_shared<xml::XmlDocument>(*document));
    LinkAndPrune(*document);
    return document;
}

}  // namespace mdl::commhist
