#pragma once

#include <memory>
#include <string>

#include "engine/core/icontactsearch.h"

namespace mdl {

class ContactSearch;

// The calls' number lookups answered by the local contact source's own search. A source that is
// missing or not available answers nothing, as the calls expect of it. GUI thread only.
class ContactNumberSearch final : public IContactSearch {
public:
    explicit ContactNumberSearch(std::unique_ptr<ContactSearch> search);
    ~ContactNumberSearch() override;
    ContactNumberSearch(const ContactNumberSearch&) = delete;
    ContactNumberSearch& operator=(const ContactNumberSearch&) = delete;

    void LookupNumber(const std::wstring& number) override;
    boost::signals2::connection ConnectLookupSuccess(const SuccessSlot& slot) override;
    boost::signals2::connection ConnectLookupFailure(const FailureSlot& slot) override;

private:
    std::unique_ptr<ContactSearch> search_;
};

}  // namespace mdl
