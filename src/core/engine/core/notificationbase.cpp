#include "engine/core/notificationbase.h"

#include <utility>

namespace mdl {

NotificationBase::NotificationBase(std::wstring name, std::any value)
    : name_(std::move(name)), value_(std::move(value)) {}

}  // namespace mdl
