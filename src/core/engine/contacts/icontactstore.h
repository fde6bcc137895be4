#pragma once

#include <functional>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

#include "engine/core/store/contact.h"

namespace mdl {

// A contact source on this computer (the mail client's contacts), looked up by name text or by
// phone number. A lookup only queues the work and connects `slot` to the store's answers; the
// answer comes later on the thread that owns the store: the records found, or none when nothing
// was found, there was nothing to look for or the lookup failed, with the query as the store
// took it (empty when there was nothing to look for). A newer lookup supersedes one not yet
// answered, which then gets no answer.
class IContactStore {
public:
    using ResultSlot =
        std::function<void(const std::vector<store::Contact>& results, const std::wstring& query)>;

    virtual ~IContactStore() = default;

    virtual boost::signals2::connection LookupByName(const std::wstring& text, ResultSlot slot) = 0;
    virtual boost::signals2::connection LookupByNumber(const std::wstring& number,
                                                       ResultSlot slot) = 0;
    // Whether the source can be used on this computer.
    virtual bool IsAvailable() = 0;
    virtual std::wstring GetName() = 0;
    virtual bool IsEnabled() = 0;
    // False when the switch could not be changed.
    virtual bool SetEnabled(bool enabled) = 0;
};

}  // namespace mdl
