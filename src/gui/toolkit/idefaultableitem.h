#pragma once

// A control that can show itself as its container's default item (a list row tells its buttons).
class IDefaultableItem {
public:
    virtual ~IDefaultableItem() = default;
    virtual void SetDefault(bool isDefault) = 0;
};
