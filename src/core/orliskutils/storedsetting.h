#pragma once

#include <string>
#include <string_view>

// The settings scrambler: the keyed text form in which some values are written to settings
// files, and the base64 form of bytes already protected by the data-protection layer.
//
// Scrambling is obfuscation, not protection. It is RC4 with a key that ships with the program
// (or sits next to the data in the application settings) and without any salt, so anyone with the
// file can read the value back, and equal values give equal stored text. Nothing secret
// (passwords, tickets, tokens) may rely on it; secrets go through the data-protection layer. It
// stays to read values written by older versions and for values that are merely not meant to be
// legible at a glance.
namespace orlisk {

// The scrambling key used when the application settings name no other: 14 ASCII hexadecimal
// characters, used as 14 raw key bytes (the characters' codes). Changing it makes every value
// scrambled with it unreadable.
inline constexpr std::string_view kDefaultSettingsScramblerKey = "3f9a61c0e57b2d";

// UTF-8 of the value, RC4 with the key, then standard base64. Deterministic: the same key and
// value always give the same text. An empty key or an empty value gives an empty text.
std::wstring EncodeStoredSetting(std::string_view key, std::wstring_view value);

// The reverse. Characters outside the base64 alphabet (line breaks, spaces) are skipped; an
// empty key or text gives an empty value. It never fails: a damaged text or a wrong key gives
// whatever the cipher makes of it, with bytes that are not valid UTF-8 dropped.
std::wstring DecodeStoredSetting(std::string_view key, std::wstring_view stored);

// Standard base64 of the low 8 bits of each character (bytes carried one per character).
std::wstring EncodeBase64Bytes(std::wstring_view bytes);

}  // namespace orlisk
