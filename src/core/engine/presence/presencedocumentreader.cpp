/*
 * Builds a PresenceDocument from a server reply as the XML parser walks it. Known elements get a
 * token, whose CreateChild picks the token for a nested element or returns null for a name it does
 * not know. Leaf tokens write their text straight into the object under construction through a
 * setter. Presences and instances are built apart and appended by End, so the lists follow the
 * order of the end tags. Tokens and setters hold plain references, so the objects they point at
 * must outlive them.
 */
#include "engine/presence/presencedocumentreader.h"

#include <array>
#include <charconv>
#include <functional>
#include <string>
#include <utility>

#include "engine/presence/isotime.h"
#include "orliskutils/textconversion.h"
#include "xml/parsesaxdocument.h"
#include "xml/saxtoken.h"

// The tokens follow the element path of the reply:
//   <presences calendar-sync-status=".." ..><presence presenceId="..">
//     <name/>..<dt-start/><recur><freq/><until/><byday/></recur>
//     <instances><instance instanceId=".."><dt-start/><dt-end/><deleted/></instance></instances>
//   </presence></presences>
// or a bare <presence> root. Names are matched exactly and without a namespace.
namespace mdl::presence::xml {

namespace {

namespace pt = boost::posix_time;

// A leaf that hands its text to a setter at its end tag.
class ValueToken final : public SaxToken {
public:
    explicit ValueToken(std::function<void(const std::wstring&)> setter)
        : setter_(std::move(setter)) {}
    void SetValue(const std::wstring& value) override { setter_(value); }

private:
    std::function<void(const std::wstring&)> setter_;
};

// The setters passed in capture their target by reference; the leaf itself keeps nothing alive but
// the setter.
std::shared_ptr<SaxToken> Leaf(std::function<void(const std::wstring&)> setter) {
    return std::make_shared<ValueToken>(std::move(setter));
}

// Leaves the time untouched when the text does not read.
void SetTime(pt::ptime& target, const std::wstring& text) {
    // Parsing goes into a local that starts as not-a-date-time, and the target is assigned only
    // from a real time. A bad second value therefore cannot wipe a good first one.
    pt::ptime time(boost::date_time::not_a_date_time);
    isotime::ParseIsoUtc(text, time);
    if (!time.is_not_a_date_time()) target = time;
}

// A signed decimal integer filling the whole text, or none.
std::optional<int> ReadInteger(const std::wstring& text) {
    std::string narrow = orlisk::WideToNarrow(text);
    // from_chars accepts a minus but no plus, so one leading plus is removed: "+5" reads as 5.
    // "+-5" keeps its plus and fails, where stripping it would have let it pass as -5.
    if (narrow.size() > 1 && narrow[0] == '+' && narrow[1] != '-') narrow.erase(0, 1);
    int value = 0;
    const auto [end, error] = std::from_chars(narrow.data(), narrow.data() + narrow.size(), value);
    // The end check refuses trailing text, so "5x" gives none, not 5. A number too large for int
    // reports an error and gives none as well.
    if (error != std::errc() || end != narrow.data() + narrow.size() || narrow.empty())
        return std::nullopt;
    return value;
}

// Collects the bits of the listed weekday codes. Codes must match exactly, blanks included; an
// unknown or empty code adds no bit, and a repeated one changes nothing.
unsigned ReadDays(const std::wstring& text) {
    unsigned bits = 0;
    std::size_t from = 0;
    while (from <= text.size()) {
        // For "A,BB" the first round finds the comma at 1, reads "A" and moves to 2. The second
        // finds no comma, so the minimum gives the size, 4; it reads "BB" and moves to 5, which
        // ends the loop.
        const std::size_t comma = std::min(text.find(L',', from), text.size());
        const std::wstring code = text.substr(from, comma - from);
        for (const auto& [bit, name] : kWeekdayCodes) {
            if (code == name) bits |= bit;
        }
        from = comma + 1;
    }
    return bits;
}

// Fills the recurrence the presence holds when the element opens. The object must stay alive while
// this token and its leaves are in use.
class XmlRecur final : public SaxToken {
public:
    explicit XmlRecur(Recurrence& recurrence) : recurrence_(recurrence) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        Recurrence& r = recurrence_;
        if (name.Is(L"", L"freq"))
            return Leaf([&r](const std::wstring& v) { r.frequency = FrequencyFromText(v); });
        if (name.Is(L"", L"until"))
            return Leaf([&r](const std::wstring& v) { SetTime(r.until, v); });
        if (name.Is(L"", L"byday"))
            return Leaf([&r](const std::wstring& v) { r.byDay = ReadDays(v); });
        return nullptr;
    }

private:
    Recurrence& recurrence_;
};

// The instance joins its presence at its end tag.
class XmlInstance final : public SaxToken {
public:
    XmlInstance(Presence& presence, std::wstring id) : presence_(presence) {
        instance_->instanceId = std::move(id);
    }
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        // The setters refer to the instance on the heap, not to this token's pointer, so appending
        // the instance in End does not move what they write to.
        PresenceInstance& i = *instance_;
        if (name.Is(L"", L"dt-start"))
            return Leaf([&i](const std::wstring& v) { SetTime(i.start, v); });
        if (name.Is(L"", L"dt-end"))
            return Leaf([&i](const std::wstring& v) { SetTime(i.end, v); });
        // Text other than exactly "true" stores false, which differs from the unset state of an
        // instance without this element.
        if (name.Is(L"", L"deleted"))
            return Leaf([&i](const std::wstring& v) { i.deleted = v == L"true"; });
        return nullptr;
    }
    void End() override { presence_.instances.push_back(instance_); }

private:
    Presence& presence_;
    std::shared_ptr<PresenceInstance> instance_ = std::make_shared<PresenceInstance>();
};

// Instances stand for the repetition, so they replace whatever recurrence came before them.
class XmlInstances final : public SaxToken {
public:
    explicit XmlInstances(Presence& presence) : presence_(presence) {
        // A new object is assigned, not the old one reset, so a copy of the presence that shares
        // the old recurrence keeps it. A later recur element fills this new object.
        presence_.recurrence = std::make_shared<Recurrence>();
    }
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name,
                                          const SaxAttributes& attributes) override {
        if (!name.Is(L"", L"instance")) return nullptr;
        return std::make_shared<XmlInstance>(presence_, attributes.GetValueOrEmpty(L"instanceId"));
    }

private:
    Presence& presence_;
};

// The presence joins the document at its end tag.
class XmlPresence final : public SaxToken {
public:
    XmlPresence(PresenceDocument& document, const SaxAttributes& attributes) : document_(document) {
        // The id may come from the attribute or from a presenceId child; the child is read later
        // and wins.
        if (auto id = attributes.GetValueByQualifiedName(L"presenceId")) presence_->id = *id;
    }
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override;
    void End() override { document_.presences.push_back(presence_); }

private:
    PresenceDocument& document_;
    std::shared_ptr<Presence> presence_ = std::make_shared<Presence>();
};

std::shared_ptr<SaxToken> XmlPresence::CreateChild(const SaxName& name, const SaxAttributes&) {
    Presence& p = *presence_;
    using Setter = std::function<void(const std::wstring&)>;
    // The table is rebuilt for each child element because its setters capture this presence. The
    // size is written out: an added row needs a larger number, and a removed row without a smaller
    // one leaves an entry with a null name. Repeated elements overwrite the earlier value.
    const std::array<std::pair<const wchar_t*, Setter>, 14> fields{{
        {L"presenceId", [&p](const std::wstring& v) { p.id = v; }},
        {L"name", [&p](const std::wstring& v) { p.name = v; }},
        {L"activity", [&p](const std::wstring& v) { p.activity = v; }},
        {L"role", [&p](const std::wstring& v) { p.role = v; }},
        {L"note", [&p](const std::wstring& v) { p.note = v; }},
        {L"tzid", [&p](const std::wstring& v) { p.timeZoneId = v; }},
        {L"busyType", [&p](const std::wstring& v) { p.calendarBusyType = v; }},
        {L"modifiable", [&p](const std::wstring& v) { p.modifiable = v == L"true"; }},
        {L"deleted", [&p](const std::wstring& v) { p.deleted = v == L"true"; }},
        {L"private", [&p](const std::wstring& v) { p.calendarPrivateEvent = v == L"true"; }},
        {L"priority",
         [&p](const std::wstring& v) {
             if (auto priority = ReadInteger(v)) p.priority = priority;
         }},
        {L"dt-start", [&p](const std::wstring& v) { SetTime(p.start, v); }},
        {L"dt-end", [&p](const std::wstring& v) { SetTime(p.end, v); }},
        {L"source",
         [&p](const std::wstring& v) {
             // Other text matches neither line and leaves the source as it was, Internal for a new
             // presence.
             if (v == L"INTERNAL") p.source = Source::Internal;
             if (v == L"CALENDAR") p.source = Source::Calendar;
         }},
    }};
    for (const auto& [element, setter] : fields) {
        if (name.Is(L"", element)) return Leaf(setter);
    }
    if (name.Is(L"", L"instances")) return std::make_shared<XmlInstances>(p);
    // The recurrence is looked up as the element opens, so this binds to the replacement if an
    // instances element came first.
    if (name.Is(L"", L"recur")) return std::make_shared<XmlRecur>(*p.recurrence);
    return nullptr;
}

constexpr std::array<std::pair<const wchar_t*, CalendarSyncStatus>, 4> kSyncStatuses{{
    {L"calendar-sync-successful", CalendarSyncStatus::Successful},
    {L"calendar-sync-failed", CalendarSyncStatus::Failed},
    {L"calendar-sync-not-enabled", CalendarSyncStatus::NotEnabled},
    {L"calendar-sync-cached-events-only", CalendarSyncStatus::CachedEventsOnly},
}};

// Takes the sync details from the root's attributes as soon as it opens, before its presences are
// read.
class XmlPresences final : public SaxToken {
public:
    XmlPresences(PresenceDocument& document, const SaxAttributes& attributes)
        : document_(document) {
        if (auto end = attributes.GetValueByQualifiedName(L"external-sync-enddate"))
            SetTime(document.externalSyncEndDate, *end);
        if (auto end = attributes.GetValueByQualifiedName(L"calendar-sync-end-date"))
            SetTime(document.calendarSyncEndDate, *end);
        if (auto status = attributes.GetValueByQualifiedName(L"calendar-sync-status")) {
            // A status text not in the table leaves the document's status as it was, so unset in a
            // new document.
            for (const auto& [text, value] : kSyncStatuses) {
                if (*status == text) document.calendarSyncStatus = value;
            }
        }
    }
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name,
                                          const SaxAttributes& attributes) override {
        if (!name.Is(L"", L"presence")) return nullptr;
        return std::make_shared<XmlPresence>(document_, attributes);
    }

private:
    PresenceDocument& document_;
};

// Stands above the root element and accepts both forms of the reply. A bare presence goes through
// the same XmlPresence, so the document then gains one entry and no sync details.
class XmlPresenceDocument final : public SaxToken {
public:
    explicit XmlPresenceDocument(PresenceDocument& document) : document_(document) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name,
                                          const SaxAttributes& attributes) override {
        if (name.Is(L"", L"presences"))
            return std::make_shared<XmlPresences>(document_, attributes);
        if (name.Is(L"", L"presence")) return std::make_shared<XmlPresence>(document_, attributes);
        return nullptr;
    }

private:
    PresenceDocument& document_;
};

}  // namespace
}  // namespace mdl::presence::xml

namespace mdl::presence {

void ReadPresenceDocument(std::string_view utf8Reply, PresenceDocument& document) {
    // Nothing is cleared beforehand: presences are appended to those already there and fields
    // without a readable value keep theirs. Pass a new document to get the content of this reply
    // alone.
    ParseSaxDocument(L"PresenceManager::ReadPresenceDocument", utf8Reply,
                     std::make_shared<xml::XmlPresenceDocument>(document));
}

}  // namespace mdl::presence
