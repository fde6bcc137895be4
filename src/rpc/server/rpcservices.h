#pragma once

#include <memory>
#include <string>

namespace mdl {
class ISoundSettings;
class UserAccount;
}  // namespace mdl

namespace api {

// What the engine's RPC server serves its clients from. Everything outlives the server's stop.
struct RpcServices {
    // The signed-in account: its calls, its sign-in state and its events.
    std::shared_ptr<mdl::UserAccount> account;
    // The system microphone mute; null: the mute requests fail.
    mdl::ISoundSettings* soundSettings = nullptr;
    // The engine's version text, as getEngineVersion answers it.
    std::string engineVersion;
    // The per-user key a client must present in start.
    std::string apiKey;
};

}  // namespace api
