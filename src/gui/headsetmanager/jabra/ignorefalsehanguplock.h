#pragma once

namespace jabra {

class JabraManager;

// While armed, the false hang-up filter of one manager; releasing it waits for the headset's
// report (bounded). Move-only; empty when default-made or moved from.
class IgnoreFalseHangupLock {
public:
    IgnoreFalseHangupLock() = default;
    explicit IgnoreFalseHangupLock(JabraManager* manager) : manager_(manager) {}
    ~IgnoreFalseHangupLock();
    IgnoreFalseHangupLock(IgnoreFalseHangupLock&& other) noexcept;
    IgnoreFalseHangupLock& operator=(IgnoreFalseHangupLock&& other) noexcept;
    IgnoreFalseHangupLock(const IgnoreFalseHangupLock&) = delete;
    IgnoreFalseHangupLock& operator=(const IgnoreFalseHangupLock&) = delete;

    // Waits now (when armed) and becomes empty.
    void Release();

private:
    JabraManager* manager_ = nullptr;
};

}  // namespace jabra
