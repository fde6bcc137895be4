#include "engine/history/parsehistorydocument.h"

#include <ctime>
#include <cwctype>
#include <unordered_map>
#include <vector>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "xml/parsesaxdocument.h"
#include "xml/saxtoken.h"
#include "xml/xmltoken.h"

namespace {

orlisk::LogChannel g_channel(L"history");

// The server writes integers bare: any blank, sign-only or non-digit text counts as none.
std::int64_t StrictInteger(const std::wstring& text) {
    std::size_t start = (!text.empty() && (text[0] == L'-' || text[0] == L'+')) ? 1 : 0;
    if (start == text.size()) return 0;
    for (std::size_t i = start; i < text.size(); ++i) {
        if (!std::iswdigit(text[i])) return 0;
    }
    try {
        return std::stoll(text);
    } catch (const std::out_of_range&) {
        return 0;
    }
}

// The number written by the digits of text[at, at + count), or -1 when one is not a digit.
int Digits(const std::wstring& text, std::size_t at, std::size_t count) {
    int value = 0;
    for (std::size_t i = at; i < at + count; ++i) {
        if (text[i] < L'0' || text[i] > L'9') return -1;
        value = value * 10 + static_cast<int>(text[i] - L'0');
    }
    return value;
}

// "YYYY-MM-DDTHH:MM:SSZ" in UTC, as the computer's local time; empty for anything else and for
// times before 1970. Read by hand: every item has one, and a stream per item cost more than the
// rest of the item's parse.
std::optional<std::chrono::local_seconds> LocalTimeFromUtc(const std::wstring& text) {
    if (text.size() != 20 || text[4] != L'-' || text[7] != L'-' || text[10] != L'T' ||
        text[13] != L':' || text[16] != L':' || text[19] != L'Z') {
        return std::nullopt;
    }
    std::tm utc{};
    const int year = Digits(text, 0, 4);
    const int month = Digits(text, 5, 2);
    utc.tm_mday = Digits(text, 8, 2);
    utc.tm_hour = Digits(text, 11, 2);
    utc.tm_min = Digits(text, 14, 2);
    utc.tm_sec = Digits(text, 17, 2);
    if (year < 0 || month < 1 || month > 12 || utc.tm_mday < 1 || utc.tm_mday > 31 ||
        utc.tm_hour < 0 || utc.tm_hour > 23 || utc.tm_min < 0 || utc.tm_min > 59 ||
        utc.tm_sec < 0 || utc.tm_sec > 60) {
        return std::nullopt;
    }
    utc.tm_year = year - 1900;
    utc.tm_mon = month - 1;
    const std::time_t seconds = timegm(&utc);
    if (seconds < 0) return std::nullopt;
    std::tm local{};
    if (!localtime_r(&seconds, &local)) return std::nullopt;
    const std::chrono::year_month_day day{std::chrono::year(local.tm_year + 1900),
                                          std::chrono::month(local.tm_mon + 1),
                                          std::chrono::day(local.tm_mday)};
    return std::chrono::local_days(day) + std::chrono::hours(local.tm_hour) +
           std::chrono::minutes(local.tm_min) + std::chrono::seconds(local.tm_sec);
}

// A leaf whose untrimmed text must be a bare decimal integer.
class IntegerToken : public SaxToken {
public:
    explicit IntegerToken(std::function<void(std::int64_t)> setter) : setter_(std::move(setter)) {}
    void SetValue(const std::wstring&) override { setter_(StrictInteger(Text())); }

private:
    std::function<void(std::int64_t)> setter_;
};

// A leaf that is true exactly for the text "true".
class FlagToken : public SaxToken {
public:
    explicit FlagToken(bool& target) : target_(target) {}
    void SetValue(const std::wstring& value) override { target_ = value == L"true"; }

private:
    bool& target_;
};

}  // namespace

// The tokens follow the reply's element path:
//   <communicationLog><flushCache/><generatedAt/><hintCount/>
//     <historyItems><historyItem><itemId/>...<remoteParty>...</remoteParty></historyItem>
//   </historyItems></communicationLog>
// Names are matched exactly and without a namespace.
namespace mdl::commhist::xml {

using Item = HistoryItem;
using Text = ::XmlToken<std::wstring&>;

namespace communicationhistory::historyitems::historyitem::remoteparty {
namespace {
class XmlDisplayName final : public Text {
    using Text::Text;
};
class XmlNumber final : public Text {
    using Text::Text;
};
class XmlDestination final : public Text {
    using Text::Text;
};
class XmlContactId final : public Text {
    using Text::Text;
};
}  // namespace
}  // namespace communicationhistory::historyitems::historyitem::remoteparty

namespace communicationhistory::historyitems::historyitem {
namespace {

class XmlItemId final : public IntegerToken {
public:
    explicit XmlItemId(Item& item) : IntegerToken([&item](std::int64_t v) { item.itemId = v; }) {}
};
class XmlCallItemId final : public IntegerToken {
public:
    explicit XmlCallItemId(Item& item)
        : IntegerToken([&item](std::int64_t v) { item.callItemId = v; }) {}
};
class XmlDuration final : public IntegerToken {
public:
    explicit XmlDuration(Item& item)
        : IntegerToken([&item](std::int64_t v) { item.duration = static_cast<std::int32_t>(v); }) {}
};
class XmlIsSeen final : public FlagToken {
public:
    explicit XmlIsSeen(Item& item) : FlagToken(item.isSeen) {}
};
class XmlIsPlayed final : public FlagToken {
public:
    explicit XmlIsPlayed(Item& item) : FlagToken(item.isPlayed) {}
};
class XmlUrl final : public Text {
    using Text::Text;
};
class XmlClick2CallUrl final : public Text {
    using Text::Text;
};

class XmlItemType final : public SaxToken {
public:
    explicit XmlItemType(Item& item) : item_(item) {}
    void SetValue(const std::wstring& value) override {
        if (auto type = ItemTypeFromText(value)) item_.itemType = *type;
    }

private:
    Item& item_;
};

class XmlStartTime final : public SaxToken {
public:
    explicit XmlStartTime(Item& item) : item_(item) {}
    void SetValue(const std::wstring& value) override { item_.startTime = LocalTimeFromUtc(value); }

private:
    Item& item_;
};

// The tokens of the remote party's texts, held by the item's token.
class RemotePartyTexts {
public:
    explicit RemotePartyTexts(Item::RemoteParty& party)
        : displayName_(party.displayName),
          number_(party.number),
          destination_(party.destination),
          contactId_(party.contactId) {}
    SaxToken* Child(const SaxName& name) {
        if (name.Is(L"", L"displayName")) return &displayName_;
        if (name.Is(L"", L"number")) return &number_;
        if (name.Is(L"", L"destination")) return &destination_;
        if (name.Is(L"", L"contactId")) return &contactId_;
        return nullptr;
    }

private:
    remoteparty::XmlDisplayName displayName_;
    remoteparty::XmlNumber number_;
    remoteparty::XmlDestination destination_;
    remoteparty::XmlContactId contactId_;
};

}  // namespace
}  // namespace communicationhistory::historyitems::historyitem

namespace communicationhistory::historyitems {
namespace {

// An item's elements are read by tokens of its own, made with it in one allocation and handed
// out aliased to it: a reply of thousands of items would otherwise allocate a token per element.
class XmlHistoryItem final : public SaxToken, public std::enable_shared_from_this<XmlHistoryItem> {
public:
    explicit XmlHistoryItem(Item& item)
        : itemId_(item),
          itemType_(item),
          startTime_(item),
          duration_(item),
          isSeen_(item),
          isPlayed_(item),
          callItemId_(item),
          url_(item.url),
          click2CallUrl_(item.click2CallUrl),
          remotePartyTexts_(item.remoteParty) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        SaxToken* child = Child(name);
        return child ? std::shared_ptr<SaxToken>(shared_from_this(), child) : nullptr;
    }

private:
    // The remote party's texts are the item's tokens too.
    class XmlRemoteParty final : public SaxToken {
    public:
        XmlRemoteParty(XmlHistoryItem& owner, historyitem::RemotePartyTexts& texts)
            : owner_(owner), texts_(texts) {}
        std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
            SaxToken* child = texts_.Child(name);
            return child ? std::shared_ptr<SaxToken>(owner_.shared_from_this(), child) : nullptr;
        }

    private:
        XmlHistoryItem& owner_;
        historyitem::RemotePartyTexts& texts_;
    };

    SaxToken* Child(const SaxName& name) {
        if (name.Is(L"", L"itemId")) return &itemId_;
        if (name.Is(L"", L"itemType")) return &itemType_;
        if (name.Is(L"", L"startTime")) return &startTime_;
        if (name.Is(L"", L"duration")) return &duration_;
        if (name.Is(L"", L"isSeen")) return &isSeen_;
        if (name.Is(L"", L"isPlayed")) return &isPlayed_;
        if (name.Is(L"", L"callItemId")) return &callItemId_;
        if (name.Is(L"", L"url")) return &url_;
        if (name.Is(L"", L"click2CallUrl")) return &click2CallUrl_;
        if (name.Is(L"", L"remoteParty")) return &remoteParty_;
        return nullptr;
    }

    historyitem::XmlItemId itemId_;
    historyitem::XmlItemType itemType_;
    historyitem::XmlStartTime startTime_;
    historyitem::XmlDuration duration_;
    historyitem::XmlIsSeen isSeen_;
    historyitem::XmlIsPlayed isPlayed_;
    historyitem::XmlCallItemId callItemId_;
    historyitem::XmlUrl url_;
    historyitem::XmlClick2CallUrl click2CallUrl_;
    historyitem::RemotePartyTexts remotePartyTexts_;
    XmlRemoteParty remoteParty_{*this, remotePartyTexts_};
};

}  // namespace
}  // namespace communicationhistory::historyitems

namespace communicationhistory {
namespace {

class XmlFlushCache final : public FlagToken {
public:
    explicit XmlFlushCache(HistoryDocument& d) : FlagToken(d.flushCache) {}
};
class XmlGeneratedAt final : public Text {
    using Text::Text;
};
class XmlHintCount final : public IntegerToken {
public:
    explicit XmlHintCount(HistoryDocument& d)
        : IntegerToken([&d](std::int64_t v) { d.hintCount = static_cast<std::int32_t>(v); }) {}
};

// Each item joins the document as soon as its start tag is read.
class XmlHistoryItems final : public SaxToken {
public:
    explicit XmlHistoryItems(HistoryDocument& document) : document_(document) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        if (!name.Is(L"", L"historyItem")) return nullptr;
        auto item = std::make_shared<Item>();
        document_.items.push_back(item);
        return std::make_shared<historyitems::XmlHistoryItem>(*item);
    }

private:
    HistoryDocument& document_;
};

}  // namespace
}  // namespace communicationhistory

namespace {

class XmlCommunicationLog final : public SaxToken {
public:
    explicit XmlCommunicationLog(HistoryDocument& document) : document_(document) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        using namespace communicationhistory;
        if (name.Is(L"", L"flushCache")) return std::make_shared<XmlFlushCache>(document_);
        if (name.Is(L"", L"generatedAt"))
            return std::make_shared<XmlGeneratedAt>(document_.generatedAt);
        if (name.Is(L"", L"hintCount")) return std::make_shared<XmlHintCount>(document_);
        if (name.Is(L"", L"historyItems")) return std::make_shared<XmlHistoryItems>(document_);
        return nullptr;
    }

private:
    HistoryDocument& document_;
};

class XmlDocument final : public SaxToken {
public:
    explicit XmlDocument(HistoryDocument& document) : document_(document) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        if (name.Is(L"", L"communicationLog"))
            return std::make_shared<XmlCommunicationLog>(document_);
        return nullptr;
    }

private:
    HistoryDocument& document_;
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
