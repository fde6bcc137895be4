#pragma once

#include <memory>

#include "engine/presence/shortcutrequest.h"
#include "platform/asyncexec.h"

namespace mdl::presence {

// A result served from the local store: delivered about 10 ms after Execute from a timer on the
// same thread, never inside the call that asked. Destroyed before then, it delivers nothing.
template <typename Value>
class ShortcutLocalRequest final : public ShortcutRequest<Value> {
public:
    static constexpr int kDeliveryDelayMs = 10;

    ShortcutLocalRequest(request::ManagerObject& owner, long status, Value value)
        : ShortcutRequest<Value>(owner), status_(status), value_(std::move(value)) {}

    void Execute() override {
        timer_ = std::make_unique<AsyncExec>([this] { this->Deliver(status_, value_); },
                                             kDeliveryDelayMs, true);
    }

private:
    long status_;
    Value value_;
    std::unique_ptr<AsyncExec> timer_;
};

}  // namespace mdl::presence
