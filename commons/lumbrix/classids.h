#pragma once

// The class identifiers of the add-in's creatable classes, as registered and as the host asks
// for them.
namespace lumbrix {

inline constexpr char kActionClsid[] = "{C6234B41-B77A-4CA2-BCA9-21A547E14CC1}";
inline constexpr char kConnectClsid[] = "{399DD5A6-7262-4D34-9342-1F601E6B4EF2}";
inline constexpr char kRecognizerClsid[] = "{99282437-9DB7-4AFA-BE22-0619927CCBF8}";

}  // namespace lumbrix
