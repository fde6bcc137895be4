#pragma once

#include <functional>
#include <memory>
#include <string>

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/signals2/connection.hpp>

#include "engine/presence/presencedocument.h"

namespace mdl::presence {

// Which entries a period query asks for.
enum class EventType { None = 0, All = 1, Calendar = 2, Presence = 3 };

// A user's presence schedule on the server. Every operation sends one request and reports
// once to its listener on the GUI thread: the HTTP status with the reply's document, 500 with
// the document as far as it was read when the reply does not parse, or the HTTP status (0 when
// none arrived) with an empty document. Disconnecting the returned connection silences the
// listener. `user` is the schedule's owner as the server names it (own user id or another
// user's address).
class IPresenceManager {
public:
    using Listener = std::function<void(long status, std::shared_ptr<PresenceDocument>)>;

    virtual ~IPresenceManager() = default;

    // Creates the first presence when its id is empty, changes it otherwise. A first presence
    // with a time-zone id waits for that zone's offset first; its times are shifted by it.
    virtual boost::signals2::connection SavePresences(const std::wstring& user,
                                                      std::shared_ptr<PresenceDocument> document,
                                                      Listener listener) = 0;
    // Entries from `startUtc` to `endUtc`, repetitions expanded.
    virtual boost::signals2::connection GetEvents(const std::wstring& user,
                                                  const boost::posix_time::ptime& startUtc,
                                                  const boost::posix_time::ptime& endUtc,
                                                  Listener listener, EventType type) = 0;
    // Every entry of one calendar month (UTC), repetitions expanded.
    virtual boost::signals2::connection GetMonthEvents(const std::wstring& user, int year,
                                                       int month, Listener listener) = 0;
    virtual boost::signals2::connection DeletePresence(const std::wstring& user,
                                                       std::shared_ptr<Presence> presence,
                                                       Listener listener) = 0;
};

}  // namespace mdl::presence
