/*
 * Checks a channel name and builds the prefix and suffix from which the names of its shared
 * objects are put together.
 */
#include "rpc/ipc/ipcnames.h"

#include <thrift/transport/TTransportException.h>

#include <algorithm>

#include "platform/sessionsuffix.h"

namespace varno::priv {

using apache::thrift::transport::TTransportException;

IpcNames::IpcNames(const std::string& channel, std::uint32_t serviceId)
    : prefix_(channel + "_" + std::to_string(serviceId)), suffix_(getSessionSuffix()) {
    if (!IsValidChannel(channel)) {
        throw TTransportException(TTransportException::NOT_OPEN,
                                  "Invalid IPC channel name (letters, digits, '.', '_' and '-', "
                                  "at most 200 bytes)");
    }
}

bool IpcNames::IsValidChannel(const std::string& channel) {
    // As unsigned char, bytes from 0x80 up fall outside each range, whatever the locale.
    const auto allowed = [](unsigned char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '-';
    };
    // all_of is true for an empty range, so an empty name needs its own test.
    return !channel.empty() && channel.size() <= kMaxChannelLength &&
           std::all_of(channel.begin(), channel.end(), allowed);
}

}  // namespace varno::priv
