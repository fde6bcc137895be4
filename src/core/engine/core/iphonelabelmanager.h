#pragma once

#include <functional>
#include <list>
#include <memory>
#include <string>

namespace mdl::labels {

class IPhoneLabel;

// Fetches and keeps the account's localised phone labels. Owned by the account; GUI thread.
class IPhoneLabelManager {
public:
    using Labels = std::list<std::shared_ptr<IPhoneLabel>>;
    using Completion = std::function<void(long status, Labels& labels)>;

    virtual ~IPhoneLabelManager() = default;
    // Requests the labels for `language` ("en" when empty) and keeps them; `done` hears the end
    // of the request while a copy of the returned handle lives.
    virtual std::shared_ptr<void> FetchPhoneLabels(const std::wstring& language,
                                                   Completion done) = 0;
};

}  // namespace mdl::labels
