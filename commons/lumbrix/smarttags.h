#pragma once

// What the recognizer and the action say about the one smart-tag type they share.
namespace lumbrix {

inline constexpr wchar_t kPhoneNumberSmartTag[] = L"urn:schemas-orlisk-com:smarttags#PhoneNumbers";
inline constexpr wchar_t kSmartTagDescription[] =
    L"Recognizes phone numbers in Office applications and allows numbers to be dialed.";

}  // namespace lumbrix
