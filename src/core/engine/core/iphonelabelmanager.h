#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/connection.hpp>

namespace mdl::labels {

class IPhoneLabel;

// The account's phone-number labels as the server publishes them per domain and language. A
// fetch stores a good reply for the next account; the labels handed out come from memory, else
// from the stored reply, else from a built-in set, and stay the same for the manager's life.
// Owned by the account; GUI thread.
class IPhoneLabelManager {
public:
    using Labels = std::vector<std::shared_ptr<IPhoneLabel>>;
    using FetchSlot = std::function<void(long status, Labels& labels)>;
    using Connection = std::shared_ptr<boost::signals2::scoped_connection>;

    virtual ~IPhoneLabelManager() = default;

    // Asks for the labels of `locale` ("en" when empty); `slot` hears the HTTP status and the
    // labels read (none after a failure) while the connection lives. The request completes and
    // stores a good reply whether or not anyone still listens.
    virtual Connection FetchLabels(const std::wstring& locale, FetchSlot slot) = 0;
    virtual const Labels& GetLabels() = 0;
    // The first label with exactly this value; null when none has it.
    virtual std::shared_ptr<IPhoneLabel> FindLabel(const std::wstring& value) = 0;
};

}  // namespace mdl::labels
