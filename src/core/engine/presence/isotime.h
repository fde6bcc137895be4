#pragma once

#include <string>

#include <boost/date_time/posix_time/ptime.hpp>

// ISO 8601 texts for the server, the calendar servers and the user interface. A ptime carries no
// zone: each helper states whether it treats its time as UTC or local; only ParseIsoUtcToLocal
// converts. The formatting helpers other than FormatIsoExtended throw std::out_of_range (the date
// library's range error) for a special value; the parsing helpers never throw.
namespace mdl::isotime {

// "2018-03-07": year, two-digit month and day.
std::wstring FormatIsoDate(const boost::posix_time::ptime& time);

// "09:05:03": the fraction of a second is cut off.
std::wstring FormatIsoTime(const boost::posix_time::ptime& time);

// "2018-03-07T09:05:03", with ".000250" only when there is a fraction; a special value gives the
// date library's word for it.
std::wstring FormatIsoExtended(const boost::posix_time::ptime& time);
bool FormatIsoExtended(const boost::posix_time::ptime& time, std::wstring& out);

// "2018-03-07T09:05:03Z" for a UTC time; the fraction is dropped.
std::wstring FormatIsoUtc(const boost::posix_time::ptime& time);

// Reads "YYYY-MM-DDTHH:MM:SS" as UTC (anything after the seconds, such as a zone offset, is not
// read) and gives the computer's local time. False, with `out` untouched, for an empty or
// unreadable text and for a time before 1970.
bool ParseIsoUtcToLocal(const std::wstring& text, boost::posix_time::ptime& out);

// Reads the same form without any conversion. `out` changes only when the text reads, but the
// result is true for any non-empty text: callers that need to know pre-set `out` to
// not-a-date-time and test it afterwards.
bool ParseIsoUtc(const std::wstring& text, boost::posix_time::ptime& out);

// The computer's local time of a UTC time, and back; a special value stays as it is. A local
// time the clock skips (the hour lost to summer time) or passes twice (the hour gained back) is
// taken as the C library resolves it.
boost::posix_time::ptime UtcToLocal(const boost::posix_time::ptime& utc);
boost::posix_time::ptime LocalToUtc(const boost::posix_time::ptime& local);

}  // namespace mdl::isotime
