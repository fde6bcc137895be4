/*
 * Moves hand the duty to wait from one lock to another by nulling the source, so one arming is
 * waited for once.
 */
#include "headsetmanager/jabra/ignorefalsehanguplock.h"

#include <utility>

#include "headsetmanager/jabra/jabramanager.h"

namespace jabra {

IgnoreFalseHangupLock::~IgnoreFalseHangupLock() { Release(); }

IgnoreFalseHangupLock::IgnoreFalseHangupLock(IgnoreFalseHangupLock&& other) noexcept
    : manager_(std::exchange(other.manager_, nullptr)) {}

IgnoreFalseHangupLock& IgnoreFalseHangupLock::operator=(IgnoreFalseHangupLock&& other) noexcept {
    if (this != &other) {
        // A filter already held is waited for first; overwriting the pointer would drop that wait.
        Release();
        manager_ = std::exchange(other.manager_, nullptr);
    }
    return *this;
}

void IgnoreFalseHangupLock::Release() {
    if (JabraManager* manager = std::exchange(manager_, nullptr))
        manager->WaitForFalseHangupFromHeadset();
}

}  // namespace jabra
