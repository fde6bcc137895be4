#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "support/childprocess.h"
#include "support/runcommand.h"

namespace testsupport {

// tshark as an independent witness of what goes over the loopback: a capture to a file, read
// back field by field.

// Starts tshark on the loopback for the packets `filter` (a capture filter) selects, writing
// them to `capture`, and waits until it captures; null (with its log reported) when it never
// does.
std::unique_ptr<ChildProcess> StartTsharkCapture(const std::filesystem::path& dir,
                                                 const std::string& filter,
                                                 const std::filesystem::path& capture);

// tshark reports that it captures a little before packets reach the file: sends datagrams to
// `port` on 127.0.0.1 (which the capture must take in) until one is in the file.
bool WaitForTsharkCapture(const std::filesystem::path& capture, std::uint16_t port);

// The fields tshark reads from each packet of `capture`, a line a packet with ';' between the
// fields, its UDP ports decoded as `decodeAs` says ("udp.port==N,rtp").
CommandResult TsharkFields(const std::filesystem::path& capture,
                           const std::vector<std::string>& decodeAs,
                           const std::vector<std::string>& fields);

}  // namespace testsupport
