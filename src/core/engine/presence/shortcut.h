#pragma once

#include <memory>
#include <string>

#include "engine/core/ishortcut.h"

namespace mdl::presence {

// The one implementation of IShortcut. A new shortcut has a fresh random UUID as its id and
// every other field empty, false or zero. Copy assignment takes all fields, the id included:
// an edited copy is written into the stored object so that its holders see the change.
class Shortcut final : public IShortcut {
public:
    // Longest name and diversion number kept, in characters.
    static constexpr std::size_t kMaxTextLength = 64;

    Shortcut();
    Shortcut(const Shortcut&) = default;
    Shortcut& operator=(const Shortcut&) = default;

    static std::shared_ptr<Shortcut> Create();

    void SetId(const std::wstring& id) override { id_ = id; }
    void SetName(const std::wstring& name) override;
    void SetActivityId(const std::wstring& activityId) override { activityId_ = activityId; }
    void SetAvailable(bool available) override { available_ = available; }
    void SetDurationType(ShortcutDurationType type) override { durationType_ = type; }
    void SetDurationMinutes(long minutes) override { durationMinutes_ = minutes; }
    void SetOrder(int order) override { order_ = order; }
    void SetDiversionMode(ShortcutDiversionMode mode) override { diversionMode_ = mode; }
    void SetDiversionNumber(const std::wstring& number) override;
    void SetImageId(const std::wstring& imageId) override { imageId_ = imageId; }
    std::wstring GetId() const override { return id_; }
    std::wstring GetName() const override { return name_; }
    std::wstring GetActivityId() const override { return activityId_; }
    bool IsAvailable() const override { return available_; }
    ShortcutDurationType GetDurationType() const override { return durationType_; }
    long GetDurationMinutes() const override { return durationMinutes_; }
    int GetOrder() const override { return order_; }
    ShortcutDiversionMode GetDiversionMode() const override { return diversionMode_; }
    std::wstring GetDiversionNumber() const override { return diversionNumber_; }
    std::wstring GetImageId() const override { return imageId_; }

private:
    std::wstring id_;
    std::wstring name_;
    std::wstring activityId_;
    bool available_ = false;
    ShortcutDurationType durationType_ = NO_END_TIME;
    long durationMinutes_ = 0;
    int order_ = 0;
    ShortcutDiversionMode diversionMode_ = DIVERSION_DEFAULT;
    std::wstring diversionNumber_;
    std::wstring imageId_;
};

}  // namespace mdl::presence
