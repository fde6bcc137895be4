#pragma once

#include <string>

namespace mdl::presence {

// How long the presence a shortcut sets lasts.
enum ShortcutDurationType : int {
    NO_END_TIME = 0,
    UNTIL_NEXT_WORKING_DAY = 1,
    MINUTES = 2,
};

// What applying a shortcut does to call diversion.
enum ShortcutDiversionMode : int {
    DIVERSION_DEFAULT = 0,   // the activity's own mapping applies
    DIVERSION_OVERRIDE = 1,  // calls go to the shortcut's number
    DIVERSION_IGNORE = 2,    // the diversion is set with an empty number
};

// A named, saved presence setting the user applies with one click. Shared between the shortcut
// manager's cache, its requests in flight and the user interface; GUI thread only, no lock.
class IShortcut {
public:
    virtual ~IShortcut() = default;

    virtual void SetId(const std::wstring& id) = 0;
    virtual void SetName(const std::wstring& name) = 0;
    virtual void SetActivityId(const std::wstring& activityId) = 0;
    virtual void SetAvailable(bool available) = 0;
    virtual void SetDurationType(ShortcutDurationType type) = 0;
    virtual void SetDurationMinutes(long minutes) = 0;
    virtual void SetOrder(int order) = 0;
    virtual void SetDiversionMode(ShortcutDiversionMode mode) = 0;
    virtual void SetDiversionNumber(const std::wstring& number) = 0;
    virtual void SetImageId(const std::wstring& imageId) = 0;
    virtual std::wstring GetId() const = 0;
    virtual std::wstring GetName() const = 0;
    virtual std::wstring GetActivityId() const = 0;
    virtual bool IsAvailable() const = 0;
    virtual ShortcutDurationType GetDurationType() const = 0;
    virtual long GetDurationMinutes() const = 0;
    virtual int GetOrder() const = 0;
    virtual ShortcutDiversionMode GetDiversionMode() const = 0;
    virtual std::wstring GetDiversionNumber() const = 0;
    virtual std::wstring GetImageId() const = 0;
};

}  // namespace mdl::presence
