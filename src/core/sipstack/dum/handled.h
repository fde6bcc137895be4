#pragma once

#include <cstdint>

namespace sip {

class HandleManager;

// Base of every object the usage manager hands out handles to (dialog sets, dialogs, usages):
// it registers itself with the manager under a fresh id for its lifetime, so that a handle can
// tell whether it still exists. Owned by the usage manager; used on its thread.
class Handled {
public:
    using Id = std::uint64_t;

    explicit Handled(HandleManager& manager);
    Handled(const Handled&) = delete;
    Handled& operator=(const Handled&) = delete;
    virtual ~Handled();

    Id getHandledId() const { return mId; }

protected:
    HandleManager& mHandleManager;

private:
    Id mId;
};

}  // namespace sip
