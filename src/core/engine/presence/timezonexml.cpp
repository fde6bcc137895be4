/*
 * Reads the time-zone replies with a chain of SAX tokens that mirrors the nesting of the elements.
 * Each token's CreateChild picks the token for a known child and gives null for the rest, while
 * the text tokens write directly into the zone being built. A finished zone travels through one
 * callback, handed down from Read, and the two public readers differ in what that callback does
 * with it. Read also turns the parser's exceptions into a false result.
 */
#include "engine/presence/timezonexml.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cwchar>
#include <cwctype>
#include <functional>
#include <memory>
#include <string>

#include "engine/presence/offsetwhendocument.h"
#include "engine/presence/timezone.h"
#include "engine/presence/timezonedocument.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "xml/internalexception.h"
#include "xml/parseexception.h"
#include "xml/parsesaxdocument.h"
#include "xml/saxtoken.h"

namespace mdl::timezone::xml {

namespace {

orlisk::LogChannel g_channel(L"presence");

// <offset>: the number, or the earlier value when the text is not one.
class XmlOffset final : public SaxToken {
public:
    explicit XmlOffset(long& target) : target_(target) {}
    void SetValue(const std::wstring& value) override { ReadOffset(value, target_); }

private:
    // Refers into the TimeZone held by the parent XmlTimeZone, so this token must not be used once
    // that zone is gone.
    long& target_;
};

// A text child kept as UTF-8, as the zone holds it.
class XmlUtf8Text final : public SaxToken {
public:
    explicit XmlUtf8Text(std::string& target) : target_(target) {}
    void SetValue(const std::wstring& value) override { target_ = orlisk::ToNarrowString(value); }

private:
    std::string& target_;
};

// One <timezone>: handed over whole at its end tag.
class XmlTimeZone final : public SaxToken {
public:
    explicit XmlTimeZone(std::function<void(std::shared_ptr<TimeZone>)> done)
        : done_(std::move(done)) {}
    // Children may come in any order and may be missing. When a text element is repeated, the
    // later one overwrites the earlier.
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        TimeZone& zone = *zone_;
        if (name.localName == L"tzid") return std::make_shared<XmlUtf8Text>(zone.tzid);
        if (name.localName == L"offset") return std::make_shared<XmlOffset>(zone.offset);
        if (name.localName == L"city") return std::make_shared<XmlUtf8Text>(zone.city);
        if (name.localName == L"country") return std::make_shared<XmlUtf8Text>(zone.country);
        if (name.localName == L"region") return std::make_shared<XmlUtf8Text>(zone.region);
        return nullptr;
    }
    // A zone whose end tag is never reached is not handed over, so a broken reply adds no
    // half-read zone.
    void End() override { done_(zone_); }

private:
    std::function<void(std::shared_ptr<TimeZone>)> done_;
    std::shared_ptr<TimeZone> zone_ = std::make_shared<TimeZone>();
};

class XmlTimeZones final : public SaxToken {
public:
    explicit XmlTimeZones(std::function<void(std::shared_ptr<TimeZone>)> done)
        : done_(std::move(done)) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        if (name.localName != L"timezone") return nullptr;
        return std::make_shared<XmlTimeZone>(done_);
    }

private:
    std::function<void(std::shared_ptr<TimeZone>)> done_;
};

class XmlDocument final : public SaxToken {
public:
    explicit XmlDocument(std::function<void(std::shared_ptr<TimeZone>)> done)
        : done_(std::move(done)) {}
    std::shared_ptr<SaxToken> CreateChild(const SaxName& name, const SaxAttributes&) override {
        // A reply with another root is still well-formed: it reads as true and yields no zones.
        if (name.localName != L"timezones") return nullptr;
        return std::make_shared<XmlTimeZones>(done_);
    }

private:
    std::function<void(std::shared_ptr<TimeZone>)> done_;
};

bool Read(const wchar_t* reader, const std::string& utf8Body,
          std::function<void(std::shared_ptr<TimeZone>)> done) {
    // An empty string is not well-formed XML, so it has to be accepted before the parser sees it.
    if (utf8Body.empty()) return true;
    ORLISK_LOG(g_channel, orlisk::sev::trace) << reader << L": " << utf8Body;
    try {
        ParseSaxDocument(reader, utf8Body, std::make_shared<XmlDocument>(std::move(done)));
    } catch (const XMLSAX::ParseException&) {
        return false;  // logged by the parser, with the body
    } catch (const XMLSAX::InternalException& e) {
        ORLISK_LOG(g_channel, orlisk::sev::error) << reader << L", no parser: " << e.what();
        return false;
    }
    return true;
}

}  // namespace

bool ReadTimeZones(const std::string& utf8Body, TimeZoneDocument& document) {
    return Read(L"Received timezone document", utf8Body,
                [&document](std::shared_ptr<TimeZone> zone) {
                    document.timeZones.push_back(std::move(zone));
                });
}

bool ReadOffsetWhen(const std::string& utf8Body, OffsetWhenDocument& document) {
    return Read(
        L"Received offset where document", utf8Body,
        [&document](std::shared_ptr<TimeZone> zone) { document.offset = zone->GetOffset(); });
}

bool ReadOffset(const std::wstring& text, long& value) {
    if (text.empty()) return false;
    const wchar_t* begin = text.c_str();
    // wcstoll skips leading white space, so " 5" has to be refused here.
    if (!std::iswdigit(begin[0]) && begin[0] != L'+' && begin[0] != L'-') return false;
    wchar_t* end = nullptr;
    // wcstoll sets errno on overflow but does not reset it on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    const long long read = std::wcstoll(begin, &end, 10);
    // The end check refuses trailing text such as "12x" and a lone sign, and it comes before the
    // look at the character before end. 2147483647 passes and 2147483648 does not, so the cast
    // below loses nothing even where long has 32 bits.
    if (errno != 0 || end != begin + text.size() || end == begin || !std::iswdigit(*(end - 1)) ||
        read < INT32_MIN || read > INT32_MAX)
        return false;
    value = static_cast<long>(read);
    return true;
}

}  // namespace mdl::timezone::xml
