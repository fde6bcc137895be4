#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <sdbus-c++/sdbus-c++.h>

#include "platform/com/contracttypes.h"
#include "platform/com/hresult.h"
#include "platform/com/taskallocator.h"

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

namespace detail {
template <std::size_t, typename T>
using Repeat = T;
template <std::size_t... I>
sdbus::Struct<Repeat<I, std::string>...> StringStruct(std::index_sequence<I...>);
}  // namespace detail
// A contact: its 27 fields as strings in the contract's order.
using Contact = decltype(detail::StringStruct(std::make_index_sequence<kOutlookContactFields>()));

// The wire form of a contact; null fields travel as empty strings.
Contact ToWire(const OutlookContact& contact);
// A contact whose fields are task-allocated copies; false when memory ran out (the fields
// allocated so far are then freed and nulled).
bool FromWire(const Contact& wire, OutlookContact& contact);
// Frees every field of a contact made by FromWire.
void FreeFields(OutlookContact& contact);

// The HRESULT a failed bus call stands for: time-outs and vanished peers get their own codes.
HRESULT FromBusError(const sdbus::Error& error);

// Runs one bus call; a bus failure becomes its HRESULT.
template <typename Call>
HRESULT OnBus(Call&& call) {
    try {
        return call();
    } catch (const sdbus::Error& error) {
        return FromBusError(error);
    }
}

// A task-allocated array of `items.size()` elements filled by `fill`, which answers false when
// memory runs out; then everything allocated so far is released through `clear` and null
// comes back.
template <typename Element, typename Item, typename Fill, typename Clear>
Element* ToTaskArray(const std::vector<Item>& items, Fill fill, Clear clear) {
    auto* array = static_cast<Element*>(CoTaskMemAlloc(items.size() * sizeof(Element)));
    if (!array) return nullptr;
    for (std::size_t i = 0; i < items.size(); ++i) {
        if (!fill(array[i], items[i])) {
            for (std::size_t j = 0; j <= i; ++j) clear(array[j]);
            CoTaskMemFree(array);
            return nullptr;
        }
    }
    return array;
}

// UTF-8 of a contract string; null reads as empty.
std::string ToWire(const wchar_t* text);
// A task-allocated copy of wire text; null when memory runs out.
wchar_t* FromWire(const std::string& text);

}  // namespace com::wire
