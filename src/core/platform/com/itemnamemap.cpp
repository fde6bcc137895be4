/*
 * Maps the contract's two item names to fixed bus addresses by comparing whole strings; any other
 * name yields no address.
 */
#include "platform/com/itemnamemap.h"

namespace com {

std::optional<BusAddress> BusAddressOf(const std::wstring& itemName) {
    if (itemName == kAppRemoteItemName)
        return BusAddress{"org.dialcraft.Dialcraft", "/org/dialcraft/AppRemote"};
    if (itemName == kOutlookLookupItemName)
        return BusAddress{"org.dialcraft.Lumbrix", "/org/dialcraft/Lumbrix/OutlookLookup"};
    return std::nullopt;
}

}  // namespace com
