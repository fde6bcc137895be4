/*
 * Builds the presence XML by appending to strings. WritePresence collects the child elements of
 * one presence in a body string, with a recurrence built in a string of its own, and wraps each
 * finished string in its element. Optional fields that are not set leave no element.
 */
#include "engine/presence/writepresences.h"

#include <array>
#include <utility>
#include <vector>

#include "engine/presence/isotime.h"
#include "orliskutils/stringutils.h"
#include "orliskutils/textconversion.h"

namespace mdl::presence {

namespace {

class PresenceWriter {
public:
    explicit PresenceWriter(std::string& out) : out_(out) {}

    void Text(const char* name, std::wstring_view value) {
        Raw(name, orlisk::XmlEscapeUtf8(value));
    }
    void Flag(const char* name, bool value) { Raw(name, value ? "true" : "false"); }
    void Time(const char* name, const boost::posix_time::ptime& time) {
        if (!time.is_not_a_date_time())
            Raw(name, orlisk::WideToNarrow(isotime::FormatIsoUtc(time)));
    }
    // Writes the value as it stands, which lets finished child elements be passed in. Free text
    // must go through Text, or its markup characters would break the document.
    void Raw(const char* name, const std::string& value) {
        out_.append("<").append(name).append(">").append(value);
        out_.append("</").append(name).append(">");
    }

private:
    std::string& out_;
};

// An end time wins over a count, so at most one of the two is written. Weekdays are written for a
// weekly rule only, in the order of kWeekdayCodes, and a mask without a known bit still gives a
// byday element.
void WriteRecurrence(PresenceWriter& writer, const Recurrence& recurrence) {
    writer.Raw("freq", orlisk::WideToNarrow(FrequencyToText(recurrence.frequency)));
    if (!recurrence.until.is_not_a_date_time())
        writer.Time("until", recurrence.until);
    else if (recurrence.count)
        writer.Raw("count", std::to_string(*recurrence.count));
    if (recurrence.frequency != Frequency::Weekly || !recurrence.byDay) return;
    std::vector<std::wstring> codes;
    for (const auto& [bit, code] : kWeekdayCodes) {
        if (*recurrence.byDay & bit) codes.emplace_back(code);
    }
    writer.Text("byday", orlisk::JoinStrings(codes, L","));
}

void WritePresence(std::string& out, const Presence& presence) {
    std::string body;
    PresenceWriter writer(body);
    writer.Text("name", presence.name);
    // The number is sent as a flag: 0 gives false, 5 gives true, and an unset priority gives no
    // element.
    if (presence.priority) writer.Flag("priority", *presence.priority != 0);
    if (presence.deleted) writer.Flag("deleted", *presence.deleted);
    if (presence.source == Source::Internal) writer.Raw("source", "INTERNAL");
    if (presence.source == Source::Calendar) writer.Raw("source", "CALENDAR");
    if (presence.modifiable) writer.Flag("modifiable", *presence.modifiable);
    if (!presence.activity.empty()) writer.Text("activity", presence.activity);
    if (!presence.role.empty()) writer.Text("role", presence.role);
    writer.Time("dt-start", presence.start);
    writer.Time("dt-end", presence.end);
    // A note that is set but empty is still written, unlike an empty activity or role.
    if (presence.note) writer.Text("note", *presence.note);
    if (presence.timeZoneId) writer.Text("tzid", *presence.timeZoneId);
    if (presence.recurrence && presence.recurrence->frequency != Frequency::None) {
        std::string recur;
        PresenceWriter recurWriter(recur);
        WriteRecurrence(recurWriter, *presence.recurrence);
        writer.Raw("recur", recur);
    }
    PresenceWriter(out).Raw("presence", body);
}

}  // namespace

std::string WritePresences(const PresenceDocument& document) {
    std::string out = R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)";
    // The list must hold no null pointers, as each entry is dereferenced.
    for (const auto& presence : document.presences) WritePresence(out, *presence);
    return out;
}

}  // namespace mdl::presence
