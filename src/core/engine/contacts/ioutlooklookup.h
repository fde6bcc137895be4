#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace mdl {

class IOutlookLookupCallback;

// The mail client add-in's lookup object, found by its display name in the object table.
// Results codes are the add-in's: 0 for success, negative for failures.
class IOutlookLookup {
public:
    static constexpr std::int32_t kOk = 0;
    static constexpr std::int32_t kPointer = static_cast<std::int32_t>(0x80004003);
    static constexpr std::int32_t kFail = static_cast<std::int32_t>(0x80004005);

    virtual ~IOutlookLookup() = default;

    // Starts a search of the default contacts folder with `query` as its filter; `guid` gets
    // the lookup's id. The callback is kept until it has been called or the lookup is cancelled.
    virtual std::int32_t LookupContact(const std::wstring& query, std::uint32_t max_len,
                                       std::shared_ptr<IOutlookLookupCallback> callback,
                                       std::wstring& guid) = 0;
    // Forgets the lookup: no answer follows. Succeeds for unknown ids too.
    virtual std::int32_t CancelLookup(const std::wstring& guid) = 0;
};

}  // namespace mdl
