#pragma once

#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

namespace labserver {

// Megabytes of shared memory (-m) and of each process's own memory (-M) for the lab's
// registrar. Every transaction in progress, and each for some seconds after its end, holds
// shared memory, so bursts of thousands of requests (20,000 OPTIONS, 5,000 INVITEs, as the
// program takes them on its flow) need far more than kamailio's default: short of it, kamailio
// refuses requests, drops the flow or falls over.
inline constexpr int kRegistrarSharedMemoryMb = 512;
inline constexpr int kRegistrarPrivateMemoryMb = 8;

// Names go into kamailio scripts, databases and command lines, so only plain ones
// ([A-Za-z0-9._-]+) are accepted; throws std::runtime_error naming `owner` otherwise.
void RequirePlainKamailioName(const std::string& owner, const std::string& what,
                              const std::string& name);

// A lab kamailio.cfg: the head every lab script shares, then `globals`, then the modules every
// lab script loads, then `script`; each @NAME@ mark replaced by its value. The head keeps
// kamailio small and in the foreground, names @DOMAIN@ and 127.0.0.1:@TCP_PORT@ as its own,
// listens there on TCP and serves the control socket @DIR@/run/ctl.sock.
std::string ComposeKamailioScript(std::string_view globals, std::string_view script,
                                  std::initializer_list<std::pair<const char*, std::string>> marks);

}  // namespace labserver
