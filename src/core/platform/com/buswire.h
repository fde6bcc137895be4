#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "platform/com/hresult.h"

// How the contract travels on the session bus: one interface per contract interface, the
// HRESULT first in every reply, text as UTF-8.
namespace com::wire {

inline constexpr char kAppRemoteInterface[] = "org.dialcraft.Lumbrix.IAppRemote";
inline constexpr char kResourcesInterface[] = "org.dialcraft.Lumbrix.ILumbrixResources";
inline constexpr char kLookupInterface[] = "org.dialcraft.Lumbrix.IOutlookLookup";
inline constexpr char kLookupCallbackInterface[] = "org.dialcraft.Lumbrix.IOutlookLookupCallback";

// A peer that does not answer within this time has failed the call.
inline constexpr std::chrono::seconds kCallTimeout{5};

using AnswerPlace = sdbus::Struct<std::string, std::string, std::string>;
using StringResource = sdbus::Struct<std::int32_t, std::string>;

// The HRESULT a failed bus call stands for: time-outs and vanished peers get their own codes.
HRESULT FromBusError(const sdbus::Error& error);

// UTF-8 of a contract string; null reads as empty.
std::string ToWire(const wchar_t* text);
// A task-allocated copy of wire text; null when memory runs out.
wchar_t* FromWire(const std::string& text);

}  // namespace com::wire
