/*
 * Reads and writes presence shortcuts in two XML forms, a server form with long element names and
 * a compact local one. ReadShortcuts accepts either: a root token picks the form by element name,
 * and a shortcut token fills one Shortcut through child tokens and appends it to the shared list
 * at its end tag. Fields that depend on each other are settled there, because children may come in
 * any order. WriteShortcut emits the server form for one shortcut, WriteLocalShortcuts the local
 * form for a list, and CompareShortcutsByName orders shortcuts by name.
 */
#include "engine/presence/shortcutdocument.h"

#include <algorithm>
#include <array>
#include <functional>
#include <locale>
#include <utility>

#include "engine/presence/shortcut.h"
#include "orliskutils/stringutils.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/uuid.h"
#include "xml/internalexception.h"
#include "xml/parseexception.h"
#include "xml/parsesaxdocument.h"
#include "xml/saxattributes.h"
#include "xml/saxtoken.h"
#include "xml/xmltoken.h"

namespace mdl::presence {

namespace {

using Setter = void (IShortcut::*)(const std::wstring&);

// Position is meaning: the index is cast to ShortcutDurationType on reading and the type is the
// index on writing, so the order must match the enum's values.
constexpr std::array<const wchar_t*, 3> kDurationNames = {L"NO_END_TIME", L"UNTIL_NEXT_WORKING_DAY",
                                                          L"MINUTES"};

// Icon names of the first local form and the images that replaced them.
constexpr std::array<std::pair<const wchar_t*, const wchar_t*>, 9> kOldImages = {{
    {L"available", L"ic_shortcut_big_green"},
    {L"busy", L"ic_shortcut_big_red"},
    {L"car", L"ic_shortcut_car"},
    {L"coffee", L"ic_shortcut_coffee"},
    {L"home", L"ic_shortcut_home"},
    {L"office", L"ic_shortcut_office"},
    {L"pizza", L"ic_shortcut_pizza"},
    {L"plane", L"ic_shortcut_plane"},
    {L"watch", L"ic_shortcut_watch"},
}};

// The index of the text among `names`, letter case ignored; -1 for none.
template <std::size_t N>
int IndexNoCase(const std::wstring& text, const std::array<const wchar_t*, N>& names) {
    for (std::size_t i = 0; i < N; ++i) {
        if (orlisk::EqualsNoCase(names[i], text)) return static_cast<int>(i);
    }
    return -1;
}

// Leaves the field untouched for any text but "0", "1" and "2".
class XmlSmallNumber final : public SaxToken {
public:
    explicit XmlSmallNumber(std::function<void(int)> set) : set_(std::move(set)) {}
    void SetValue(const std::wstring& value) override {
        static constexpr std::array<const wchar_t*, 3> kDigits = {L"0", L"1", L"2"};
        // Each digit stands at its own index, so "2" yields 2; "3" or "02" yields -1 and the
        // setter is not called.
        if (const int index = IndexNoCase(value, kDigits); index >= 0) set_(index);
    }

private:
    std::function<void(int)> set_;
};

// The token holds a reference, so the shortcut must outlive it; the enclosing shortcut token keeps
// it alive. The setter is virtual, so Shortcut's 64-character limit applies here too.
std::shared_ptr<SaxToken> TextField(IShortcut& shortcut, Setter setter) {
    return std::make_shared<XmlToken<std::wstring>>(
        [&shortcut, setter](std::wstring value) { (shortcut.*setter)(value); });
}

// One shortcut of either form: made at its start tag, appended to the list at its end tag.
class XmlShortcutBase : public SaxToken {
public:
    XmlShortcutBase(ShortcutList& list, const SaxAttributes& attributes)
        : list_(list), shortcut_(std::make_shared<Shortcut>()) {
        // Replaces the random id the Shortcut constructor made. A missing attribute leaves the id
        // empty, and WriteShortcut then makes a new one.
        shortcut_->SetId(attributes.GetValueOrEmpty(L"id"));
    }

protected:
    ShortcutList& list_;
    std::shared_ptr<Shortcut> shortcut_;
};

class XmlLocalShortcut final : public XmlShortcutBase {
public:
    using XmlShortcutBase::XmlShortcutBase;

    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        Shortcut& s = *shortcut_;
        const std::wstring& n = name.localName;
        if (n == L"n") return TextField(s, &IShortcut::SetName);
        if (n == L"a") return TextField(s, &IShortcut::SetActivityId);
        if (n == L"ii") return TextField(s, &IShortcut::SetImageId);
        if (n == L"diversionPhoneNumber") return TextField(s, &IShortcut::SetDiversionNumber);
        // Any text but "0" counts as available, so "1" and "true" give the same.
        if (n == L"availability")
            return std::make_shared<XmlToken<std::wstring>>(
                [&s](std::wstring v) { s.SetAvailable(v != L"0"); });
        if (n == L"d")
            return std::make_shared<XmlSmallNumber>(
                [&s](int v) { s.SetDurationType(static_cast<ShortcutDurationType>(v)); });
        if (n == L"divmode")
            return std::make_shared<XmlSmallNumber>(
                [&s](int v) { s.SetDiversionMode(static_cast<ShortcutDiversionMode>(v)); });
        if (n == L"dm")
            return std::make_shared<XmlToken<long>>([&s](long v) { s.SetDurationMinutes(v); });
        if (n == L"o") return std::make_shared<XmlToken<int>>([&s](int v) { s.SetOrder(v); });
        return nullptr;
    }

    void End() override {
        Shortcut& s = *shortcut_;
        // Old names are matched exactly: "car" becomes "ic_shortcut_car". No new name is also an
        // old one, so going on through the table cannot convert twice.
        for (const auto& [old, image] : kOldImages) {
            if (s.GetImageId() == old) s.SetImageId(image);
        }
        // A number with the default mode means diversion to that number. This waits for the end
        // tag because the number and the mode may arrive in either order.
        if (s.GetDiversionMode() == DIVERSION_DEFAULT && !s.GetDiversionNumber().empty())
            s.SetDiversionMode(DIVERSION_OVERRIDE);
        list_.push_back(shortcut_);
    }
};

class XmlServerShortcut final : public XmlShortcutBase {
public:
    using XmlShortcutBase::XmlShortcutBase;

    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        Shortcut& s = *shortcut_;
        const std::wstring& n = name.localName;
        if (n == L"name") return TextField(s, &IShortcut::SetName);
        if (n == L"activityId") return TextField(s, &IShortcut::SetActivityId);
        if (n == L"imageId") return TextField(s, &IShortcut::SetImageId);
        if (n == L"diversionPhoneNumber") return TextField(s, &IShortcut::SetDiversionNumber);
        if (n == L"available")
            return std::make_shared<XmlToken<bool>>([&s](bool v) { s.SetAvailable(v); });
        if (n == L"durationMinutes")
            return std::make_shared<XmlToken<long>>([&s](long v) { s.SetDurationMinutes(v); });
        if (n == L"order") return std::make_shared<XmlToken<int>>([&s](int v) { s.SetOrder(v); });
        if (n == L"durationType")
            return std::make_shared<XmlToken<std::wstring>>([&s](std::wstring v) {
                if (const int index = IndexNoCase(v, kDurationNames); index >= 0)
                    s.SetDurationType(static_cast<ShortcutDurationType>(index));
            });
        if (n == L"applyDiversionNumber") {
            applyMet_ = true;
            return std::make_shared<XmlToken<std::wstring>>([&s](std::wstring v) {
                if (orlisk::EqualsNoCase(L"false", v)) s.SetDiversionMode(DIVERSION_DEFAULT);
                if (orlisk::EqualsNoCase(L"true", v)) s.SetDiversionMode(DIVERSION_OVERRIDE);
            });
        }
        return nullptr;
    }

    void End() override {
        Shortcut& s = *shortcut_;
        const bool number = !s.GetDiversionNumber().empty();
        // The number settles the mode. With a number the result is DIVERSION_OVERRIDE in each
        // branch, even after "false"; without one it is DIVERSION_IGNORE after "true" and
        // DIVERSION_DEFAULT otherwise.
        if (!applyMet_) {
            s.SetDiversionMode(number ? DIVERSION_OVERRIDE : DIVERSION_DEFAULT);
        } else if (s.GetDiversionMode() == DIVERSION_OVERRIDE && !number) {
            // This is how WriteShortcut's "true" with an empty number comes back as
            // DIVERSION_IGNORE.
            s.SetDiversionMode(DIVERSION_IGNORE);
        } else if (s.GetDiversionMode() == DIVERSION_DEFAULT && number) {
            s.SetDiversionMode(DIVERSION_OVERRIDE);
        }
        list_.push_back(shortcut_);
    }

private:
    bool applyMet_ = false;
};

// The list element of either form: one shortcut token per child of the form's name.
template <typename Item>
class XmlShortcuts final : public SaxToken {
public:
    // The name is kept as a pointer, so it must outlive the token; the callers pass string
    // literals.
    XmlShortcuts(ShortcutList& list, const wchar_t* itemName) : list_(list), itemName_(itemName) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name,
                                          const SaxAttributes& attributes) override {
        if (name.localName != itemName_) return nullptr;
        return std::make_shared<Item>(list_, attributes);
    }

private:
    ShortcutList& list_;
    const wchar_t* itemName_;
};

class XmlShortcutDocument final : public SaxToken {
public:
    explicit XmlShortcutDocument(ShortcutList& list) : list_(list) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name,
                                          const SaxAttributes& attributes) override {
        const std::wstring& n = name.localName;
        // Besides a list, a lone shortcut element is accepted as the root, so the output of
        // WriteShortcut can be read back directly.
        if (n == L"presenceShortcuts")
            return std::make_shared<XmlShortcuts<XmlServerShortcut>>(list_, L"presenceShortcut");
        if (n == L"presenceShortcut") return std::make_shared<XmlServerShortcut>(list_, attributes);
        if (n == L"ss") return std::make_shared<XmlShortcuts<XmlLocalShortcut>>(list_, L"s");
        if (n == L"s") return std::make_shared<XmlLocalShortcut>(list_, attributes);
        return nullptr;
    }

private:
    ShortcutList& list_;
};

// Puts the content in unescaped, so text has to go through Escaped; numbers and fixed names need
// no escaping.
std::string Element(const char* name, const std::string& content) {
    return std::string("<") + name + ">" + content + "</" + name + ">";
}

std::string Escaped(const char* name, const std::wstring& text) {
    return Element(name, orlisk::XmlEscapeUtf8(text));
}

std::string Decimal(const char* name, long value) { return Element(name, std::to_string(value)); }

std::string DurationName(ShortcutDurationType type) {
    // The check keeps the array index in range. A value outside it gives an empty element, which
    // reads back as NO_END_TIME.
    if (type < NO_END_TIME || type > MINUTES) return {};
    return orlisk::ToNarrowString(kDurationNames[type]);
}

std::string ApplyDiversion(ShortcutDiversionMode mode) {
    switch (mode) {
        // DIVERSION_IGNORE also writes "true"; the empty number beside it tells it from
        // DIVERSION_OVERRIDE.
        case DIVERSION_DEFAULT: return "false";
        case DIVERSION_OVERRIDE:
        case DIVERSION_IGNORE: return "true";
    }
    return {};
}

std::string IdAttribute(const std::wstring& id) {
    return " id=\"" + orlisk::XmlAttributeEscapeUtf8(id) + "\"";
}

}  // namespace

ShortcutList ReadShortcuts(std::wstring_view readerName, std::string_view utf8Document) {
    ShortcutList list;
    if (utf8Document.empty()) return list;
    // Shortcuts are appended at their end tags, so a document cut off in the third one still
    // yields the first two. An internal exception discards them all.
    try {
        ParseSaxDocument(readerName, utf8Document, std::make_shared<XmlShortcutDocument>(list));
    } catch (const XMLSAX::ParseException&) {
        // logged by the parser; what was complete stays
    } catch (const XMLSAX::InternalException&) {
        list.clear();
    }
    return list;
}

std::string WriteShortcut(const IShortcut& s) {
    // The generated id goes into the text but not into `s`, so writing the same shortcut again
    // gives another id.
    const std::wstring id = s.GetId().empty() ? mdl::GenerateUuid() : s.GetId();
    const ShortcutDiversionMode mode = s.GetDiversionMode();
    // The number is written for DIVERSION_OVERRIDE alone: with another mode a stored number is
    // left out, since the reader would turn "false" plus a number into an override.
    return "<presenceShortcut" + IdAttribute(id) + ">" + Escaped("name", s.GetName()) +
           Escaped("activityId", s.GetActivityId()) +
           Element("available", s.IsAvailable() ? "true" : "false") +
           Element("durationType", DurationName(s.GetDurationType())) +
           Decimal("durationMinutes", s.GetDurationMinutes()) +
           Element("applyDiversionNumber", ApplyDiversion(mode)) +
           Escaped("diversionPhoneNumber",
                   mode == DIVERSION_OVERRIDE ? s.GetDiversionNumber() : std::wstring()) +
           Decimal("order", s.GetOrder()) + Escaped("imageId", s.GetImageId()) +
           "</presenceShortcut>";
}

// Enums go out as plain numbers and the reader accepts 0 to 2, so changing enum values would
// change the meaning of lists already written. The diversion number is written whatever the mode,
// so a default mode with a number comes back as DIVERSION_OVERRIDE. The pointers in the list must
// not be null.
std::string WriteLocalShortcuts(const ShortcutList& shortcuts) {
    std::string out = "<ss>";
    for (const auto& s : shortcuts) {
        out += "<s" + IdAttribute(s->GetId()) + ">" + Escaped("n", s->GetName()) +
               Escaped("a", s->GetActivityId()) +
               Element("availability", s->IsAvailable() ? "1" : "0") +
               Decimal("d", s->GetDurationType()) + Decimal("dm", s->GetDurationMinutes()) +
               Decimal("o", s->GetOrder()) + Escaped("ii", s->GetImageId()) +
               Decimal("divmode", s->GetDiversionMode()) +
               Escaped("diversionPhoneNumber", s->GetDiversionNumber()) + "</s>";
    }
    return out + "</ss>";
}

// A strict ordering fit for std::sort: names that differ in case alone compare equal, and a prefix
// comes first, so "bus" precedes "Busy". Letter case follows the global C++ locale. Both pointers
// must be non-null.
bool CompareShortcutsByName(const std::shared_ptr<IShortcut>& a,
                            const std::shared_ptr<IShortcut>& b) {
    const auto& ctype = std::use_facet<std::ctype<wchar_t>>(std::locale());
    // GetName returns a new string, so begin and end must come from one stored copy.
    const std::wstring left = a->GetName();
    const std::wstring right = b->GetName();
    return std::lexicographical_compare(
        left.begin(), left.end(), right.begin(), right.end(),
        [&ctype](wchar_t x, wchar_t y) { return ctype.toupper(x) < ctype.toupper(y); });
}

}  // namespace mdl::presence
