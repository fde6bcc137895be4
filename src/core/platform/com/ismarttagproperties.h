#pragma once

#include "platform/com/iunknown.h"

namespace com {

// The property bag the office host hands a recognizer for each smart tag it commits; the
// recognizer passes it back unchanged.
class ISmartTagProperties : public IUnknown {
public:
    static constexpr GUID kIid = GuidFromString("{3C6C0444-A27D-11D3-BD33-D80C46980A07}");

protected:
    ~ISmartTagProperties() = default;
};

}  // namespace com
