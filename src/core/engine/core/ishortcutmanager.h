#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/ptime.hpp>
#include <boost/signals2/connection.hpp>

#include "engine/core/ishortcut.h"

namespace mdl::presence {

// The user's presence shortcuts: kept by the server's shortcut service where it has one, else
// in the user's settings. Every result reaches only the slot passed with its call, exactly once
// and never inside the call; dropping the returned connection drops the result, while the
// request still completes and still updates the cache. GUI thread.
class IShortcutManager {
public:
    using ShortcutPtr = std::shared_ptr<IShortcut>;
    using ShortcutList = std::vector<ShortcutPtr>;
    // The HTTP status (200 or 404 for a local operation) and the shortcut, null where there is
    // none.
    using ShortcutSlot = std::function<void(long status, ShortcutPtr shortcut)>;
    using ShortcutsSlot = std::function<void(long status, ShortcutList shortcuts)>;
    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;

    virtual ~IShortcutManager() = default;

    // `shortcut` carries its id already; the result is the stored copy.
    virtual Connection CreateShortcut(ShortcutPtr shortcut, ShortcutSlot slot) = 0;
    virtual Connection UpdateShortcut(ShortcutPtr shortcut, ShortcutSlot slot) = 0;
    virtual Connection GetShortcut(const std::wstring& id, ShortcutSlot slot) = 0;
    // The list last known, sending nothing.
    virtual const ShortcutList& GetCachedShortcuts() = 0;
    virtual Connection GetShortcuts(ShortcutsSlot slot) = 0;
    virtual Connection DeleteShortcut(const std::wstring& id, ShortcutSlot slot) = 0;
    // The end of a presence of `minutes` from now, moved on to the next five-minute mark (UTC).
    virtual boost::posix_time::ptime CalculateEndTime(long minutes) = 0;
};

}  // namespace mdl::presence
