#include "history/historyentry.h"

#include <algorithm>
#include <initializer_list>
#include <limits>
#include <string_view>
#include <utility>

#include <wx/intl.h>

#include "desktop/isodatetime.h"
#include "engine/core/remoteid.h"
#include "engine/history/logeventfingerprint.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/stringutils.h"
#include "orliskutils/textconversion.h"
#include "orliskutils/validators.h"
#include "sipstack/message/nameaddr.h"
#include "sipstack/message/parseexception.h"

namespace gui {

namespace {

orlisk::LogChannel g_callLogEntryChannel(L"gui");

struct Kind {
    const wchar_t* type;
    const wchar_t* icon;
    const char* tooltip;
    bool duration;
};

const Kind kKinds[] = {
    {L"incoming", L"call_log_in.png", wxTRANSLATE("Incoming Call"), true},
    {L"outgoing", L"call_log_out.png", wxTRANSLATE("Outgoing Call"), true},
    {L"missed", L"call_log_missed.png", wxTRANSLATE("Missed Call"), false},
};

const Kind* KindOf(const std::wstring& type) {
    for (const Kind& kind : kKinds)
        if (type == kind.type) return &kind;
    return nullptr;
}

std::wstring Tr(const char* text) { return wxGetTranslation(text).ToStdWstring(); }

// Reads fields of one or two digits (`width` digits for a field so marked) parted by `separator`
// as the whole text; false for anything else.
bool ReadFields(std::wstring_view text, wchar_t separator, std::initializer_list<int> widths,
                int* out) {
    std::size_t at = 0;
    for (const int width : widths) {
        if (at > 0) {
            if (at >= text.size() || text[at] != separator) return false;
            ++at;
        }
        int value = 0;
        int digits = 0;
        while (at < text.size() && text[at] >= L'0' && text[at] <= L'9' && digits < 4) {
            value = value * 10 + (text[at] - L'0');
            ++at;
            ++digits;
        }
        if (digits == 0 || (width == 4 ? digits != 4 : digits > 2)) return false;
        *out++ = value;
    }
    return at == text.size();
}

// Days from 1970-01-01 to the day of the proleptic Gregorian calendar.
std::int64_t DaysFromCivil(std::int64_t year, unsigned month, unsigned day) {
    year -= month <= 2 ? 1 : 0;
    const std::int64_t era = (year >= 0 ? year : year - 399) / 400;
    const auto yearOfEra = static_cast<unsigned>(year - era * 400);
    const unsigned dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    const unsigned dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + static_cast<std::int64_t>(dayOfEra) - 719468;
}

struct LocalTime {
    int day, month, year, hour, minute, second;
};

std::int64_t KeyOf(const LocalTime& t) {
    return DaysFromCivil(t.year, static_cast<unsigned>(t.month), static_cast<unsigned>(t.day)) *
               86400 +
           t.hour * 3600 + t.minute * 60 + t.second;
}

// The server's day "dd/mm/yyyy" and minute "HH:MM"; false for anything else or out of range.
bool ReadDayAndMinute(const std::wstring& date, const std::wstring& time, LocalTime& out) {
    int day[3];
    int clock[2];
    if (!ReadFields(date, L'/', {2, 2, 4}, day) || !ReadFields(time, L':', {2, 2}, clock))
        return false;
    out = {day[0], day[1], day[2], clock[0], clock[1], 0};
    return out.month >= 1 && out.month <= 12 && out.day >= 1 &&
           out.day <= wxDateTime::GetNumberOfDays(static_cast<wxDateTime::Month>(out.month - 1),
                                                  out.year) &&
           out.hour < 24 && out.minute < 60;
}

// An ISO time stamp stands alone, whatever the date says; otherwise the date and the time of day
// come apart. A time of day that does not read leaves the call without a time rather than at
// midnight.
wxDateTime DateTimeOf(const std::wstring& date, const std::wstring& time) {
    if (time.empty()) return {};
    wxDateTime parsed;
    if (ParseIsoDateTime(time, parsed)) return parsed;
    LocalTime local{};
    if (!ReadDayAndMinute(date, time, local)) return {};
    return wxDateTime(static_cast<wxDateTime::wxDateTime_t>(local.day),
                      static_cast<wxDateTime::Month>(local.month - 1), local.year,
                      static_cast<wxDateTime::wxDateTime_t>(local.hour),
                      static_cast<wxDateTime::wxDateTime_t>(local.minute));
}

// The local wall-clock time in seconds: the server's day and minute read without a calendar
// object, as a log of thousands of calls is sorted by it at once; an ISO time through one.
std::int64_t TimeKeyOf(const std::wstring& date, const std::wstring& time) {
    if (time.empty()) return std::numeric_limits<std::int64_t>::min();
    LocalTime local{};
    if (time.find(L'T') == std::wstring::npos && ReadDayAndMinute(date, time, local))
        return KeyOf(local);
    const wxDateTime when = DateTimeOf(date, time);
    if (!when.IsValid()) return std::numeric_limits<std::int64_t>::min();
    const wxDateTime::Tm tm = when.GetTm();
    return KeyOf({tm.mday, tm.mon + 1, tm.year, tm.hour, tm.min, tm.sec});
}

std::wstring LowerCase(const std::wstring& text) { return wxString(text).Lower().ToStdWstring(); }

// The dialable characters of a number, without the "+" of an international number, so that a
// number written with or without it, with blanks or dashes, compares alike.
std::wstring CleanNumber(const std::wstring& number) {
    std::wstring clean = orlisk::StripNonDialCharacters(number);
    if (clean.starts_with(L'+')) clean.erase(0, 1);
    return clean;
}

// The party's phone number in an address; with `orUser`, else a user part that reads as one.
std::wstring NumberIn(const std::wstring& address, bool orUser) {
    if (address.empty()) return L"";
    try {
        const mdl::RemoteId party(sip::NameAddr(orlisk::ToNarrowString(address)), false);
        if (!party.GetPhoneNumber().empty() || !orUser) return party.GetPhoneNumber();
        const std::wstring user = orlisk::Utf8ToWideString(party.GetNameAddr().uri().user());
        return orlisk::IsValidPhoneNumber(user) ? user : L"";
    } catch (const std::exception&) {
        return L"";
    }
}

}  // namespace

HistoryEntry::HistoryEntry(mdl::LogEvent event)
    : event_(std::move(event)),
      timeKey_(TimeKeyOf(event_.date, event_.time)),
      logNumber_(mdl::LogEventNumber(std::wstring_view(event_.id))
                     .value_or(std::numeric_limits<std::int32_t>::min())) {}

HistoryEntry::~HistoryEntry() = default;

const HistoryEntry::Texts& HistoryEntry::GetTexts() const {
    if (texts_) return *texts_;
    texts_ = std::make_unique<Texts>();
    Texts& texts = *texts_;
    if (const Kind* kind = KindOf(event_.type)) {
        texts.kindIconName = kind->icon;
        texts.kindTooltip = Tr(kind->tooltip);
    }
    BuildTitle(texts);
    BuildDateLine(texts);
    for (const std::wstring& number : {texts.lookupNumber, NumberIn(event_.destination, true),
                                       NumberIn(event_.remotePartyUri, true)}) {
        const std::wstring clean = CleanNumber(number);
        if (!clean.empty() &&
            std::find(texts.numbers.begin(), texts.numbers.end(), clean) == texts.numbers.end())
            texts.numbers.push_back(clean);
    }
    return texts;
}

const std::wstring& HistoryEntry::GetTitle() const { return GetTexts().title; }

const std::wstring& HistoryEntry::GetLabel() const { return GetTexts().label; }

const std::wstring& HistoryEntry::GetDateLine() const { return GetTexts().dateLine; }

const std::wstring& HistoryEntry::GetKindIconName() const { return GetTexts().kindIconName; }

const std::wstring& HistoryEntry::GetKindTooltip() const { return GetTexts().kindTooltip; }

const std::wstring& HistoryEntry::GetLookupNumber() const { return GetTexts().lookupNumber; }

// The party's name: the server's (a number in it is looked up in the local contacts), else the
// destination's own display name, number or user; "Private" without any.
void HistoryEntry::BuildTitle(Texts& texts) const {
    std::wstring bracket;
    if (!event_.name.empty()) {
        texts.title = event_.name;
        if (orlisk::IsValidPhoneNumber(texts.title))
            texts.lookupNumber = texts.title;
        else if (!event_.remotePartyUri.empty())
            bracket = NumberIn(event_.remotePartyUri, false);
    } else if (!event_.destination.empty()) {
        try {
            const mdl::RemoteId party(sip::NameAddr(orlisk::ToNarrowString(event_.destination)),
                                      false);
            if (!party.GetDisplayName().empty())
                texts.title = party.GetDisplayName();
            else if (!party.GetPhoneNumber().empty())
                texts.title = party.GetPhoneNumber();
            else
                texts.title = orlisk::Utf8ToWideString(party.GetNameAddr().uri().user());
        } catch (const std::exception&) {
            texts.title = event_.destination;
        }
    } else {
        texts.title = Tr("Private");
    }
    // The server's name and a destination as it stands come from the far end.
    texts.title = orlisk::NeutraliseBidiControls(std::move(texts.title));
    texts.label = texts.title;
    if (!bracket.empty() && bracket != texts.title)
        texts.label = texts.title + L" (" + bracket + L")";
}

wxDateTime HistoryEntry::GetDateTime() const { return DateTimeOf(event_.date, event_.time); }

void HistoryEntry::BuildDateLine(Texts& texts) const {
    const wxDateTime when = GetDateTime();
    texts.dateLine = L"    ";
    if (when.IsValid())
        texts.dateLine += (when.Format(L"%x") + L" " + when.Format(L"%X")).ToStdWstring();
    const Kind* kind = KindOf(event_.type);
    if (kind != nullptr && kind->duration && !event_.duration.empty())
        texts.dateLine += (when.IsValid() ? L"  |  " : L"") + event_.duration;
}

void HistoryEntry::OnContactFound(const std::wstring& number,
                                  const mdl::IContactSearch::Results& contacts) {
    if (contacts.empty()) return;
    GetTexts();
    texts_->title = orlisk::NeutraliseBidiControls(contacts.begin()->second.fullName);
    texts_->label = texts_->title + L" (" + number + L")";
}

std::vector<std::wstring> HistoryEntry::SplitWords(const std::wstring& text) {
    std::vector<std::wstring> words;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(L' ', start);
        if (end == std::wstring::npos) end = text.size();
        if (end > start) words.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return words;
}

bool HistoryEntry::GetDestinationNameAddr(sip::NameAddr& out) const {
    if (event_.destination.empty()) return false;
    try {
        out = sip::NameAddr(orlisk::ToNarrowString(event_.destination));
    } catch (const sip::ParseException&) {
        ORLISK_LOG(g_callLogEntryChannel, orlisk::sev::trace)
            << L"HistoryEntry::GetDestinationNameAddr: cannot parse " << event_.destination;
        return false;
    }
    if (!GetTitle().empty()) out.displayName() = orlisk::ToNarrowString(GetTitle());
    return true;
}

bool HistoryEntry::Match(const std::vector<std::wstring>& words) const {
    if (words.empty()) return true;
    std::vector<std::wstring> tokens = SplitWords(GetTitle());
    for (const std::wstring& word : words) {
        // More words than the name has: the name is used up and matches.
        if (tokens.empty()) return true;
        const std::wstring wanted = LowerCase(word);
        const auto token = std::find_if(tokens.begin(), tokens.end(), [&](const std::wstring& t) {
            return LowerCase(t).starts_with(wanted);
        });
        if (token == tokens.end()) return false;
        tokens.erase(token);
    }
    return true;
}

bool HistoryEntry::MatchNumber(const std::wstring& number) const {
    if (number.empty()) return false;
    const std::vector<std::wstring>& numbers = GetTexts().numbers;
    return std::any_of(numbers.begin(), numbers.end(), [&](const std::wstring& own) {
        return own.find(number) != std::wstring::npos;
    });
}

}  // namespace gui
