#pragma once

#include <any>
#include <string>

namespace mdl {

// A named application notification, broadcast through the notification centre. The poster
// creates it and shares it; listeners pick the ones they want by name and read the value, whose
// type each name defines. Immutable once posted, so any thread may read it.
class NotificationBase {
public:
    // Keeps its own copy of `value`; an empty value means the notification carries none.
    explicit NotificationBase(std::wstring name, std::any value = {});
    virtual ~NotificationBase() = default;
    NotificationBase(const NotificationBase&) = delete;
    NotificationBase& operator=(const NotificationBase&) = delete;

    const std::wstring& GetName() const { return name_; }
    const std::any& GetValue() const { return value_; }

private:
    const std::wstring name_;
    const std::any value_;
};

}  // namespace mdl
