#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <wx/datetime.h>
#include <boost/signals2/connection.hpp>

#include "engine/core/icontactsearch.h"
#include "engine/history/logevent.h"
#include "toolkit/listentry.h"

namespace sip {
class NameAddr;
}

namespace gui {

// One call of the call log as the list holds it: the server's event with what its row shows (the
// party's name, with the number in brackets once a local contact names it, the time, the date
// line) and the look-up of its number, which outlives the row windows showing it. Only the sort
// key is read when the entry is made; the texts are made the first time they are asked for, so
// that a log of thousands of calls opens at the cost of the rows in view. An entry never changes
// its event: a changed event comes back as a new entry. Owned by the call-log list's model; GUI
// thread only.
class HistoryEntry : public ListEntry {
public:
    explicit HistoryEntry(mdl::LogEvent event);
    ~HistoryEntry() override;

    const mdl::LogEvent& GetEvent() const { return event_; }
    // The call's local time; invalid when the event's texts give none.
    wxDateTime GetDateTime() const;
    // The list's order: later calls have greater keys (the local time in seconds); the smallest
    // key without a time.
    std::int64_t GetTimeKey() const { return timeKey_; }
    // The event's place in its log, the greater the later; the smallest for an id that is no
    // number.
    std::int32_t GetLogNumber() const { return logNumber_; }
    // The party's name as shown, without the bracketed number.
    const std::wstring& GetTitle() const;
    // The name with the number in brackets where one is known.
    const std::wstring& GetLabel() const;
    // The date, the time of day and the duration of an answered call.
    const std::wstring& GetDateLine() const;
    // The direction icon's image name and its tooltip; empty for an event of another type.
    const std::wstring& GetKindIconName() const;
    const std::wstring& GetKindTooltip() const;
    const std::wstring& GetDestination() const { return event_.destination; }
    // The number to look up in the local contacts; empty when the server's name is no number.
    const std::wstring& GetLookupNumber() const;
    // Whether the entry asked for the look-up of its number; it asks once.
    bool AskedForLookup() const { return askedForLookup_; }

    // A local contact was found for the entry's number: its name becomes the title.
    void OnContactFound(const std::wstring& number, const mdl::IContactSearch::Results& contacts);
    // The look-up's answer goes to the entry while the connection lasts (as long as the entry).
    void SetLookup(boost::signals2::connection lookup) {
        lookup_ = lookup;
        askedForLookup_ = true;
    }

    // The destination as a SIP name-address under the shown name; false for an empty
    // destination and for one that does not parse (logged).
    bool GetDestinationNameAddr(sip::NameAddr& out) const;
    // Whether the shown name matches the search words: each word, in order, must begin one of
    // the name's words (ignoring case) that no earlier search word used; once the name's words
    // are used up the rest match.
    bool Match(const std::vector<std::wstring>& words) const;
    // Whether one of the call's numbers holds the dialable characters of `number` (already
    // cleaned, without a leading "+"): the party's number written any way matches.
    bool MatchNumber(const std::wstring& number) const;
    // The words of a text cut at blanks; runs of blanks give no empty words.
    static std::vector<std::wstring> SplitWords(const std::wstring& text);

private:
    // What the row shows and the search reads, made once.
    struct Texts {
        std::wstring title;
        std::wstring label;
        std::wstring dateLine;
        std::wstring kindIconName;
        std::wstring kindTooltip;
        std::wstring lookupNumber;
        // The call's numbers, cleaned for dialling, without a leading "+".
        std::vector<std::wstring> numbers;
    };

    const Texts& GetTexts() const;
    void BuildTitle(Texts& texts) const;
    void BuildDateLine(Texts& texts) const;

    mdl::LogEvent event_;
    std::int64_t timeKey_;
    std::int32_t logNumber_;
    mutable std::unique_ptr<Texts> texts_;
    bool askedForLookup_ = false;
    boost::signals2::scoped_connection lookup_;
};

}  // namespace gui
