/*
 * Looks at a TCP port from outside the code under test, in two ways: by parsing the socket table
 * that ss prints, and by trying a real connection. The first shows which address is bound, the
 * second only whether loopback answers.
 */
#include "loopbacklisteners.h"

#include <thrift/transport/TSocket.h>

#include <sstream>

#include "support/runcommand.h"

namespace rpctest {

std::string ListeningAddresses(std::uint16_t port) {
    const auto result =
        testsupport::RunCommand({"ss", "-ltnH", "sport = :" + std::to_string(port)});
    std::istringstream lines(result.output);
    std::string addresses;
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string state, received, sent, local;
        // The local address is the fourth column, after the state and two queue sizes; -H leaves
        // out the heading, so each line is a socket.
        words >> state >> received >> sent >> local;
        addresses += local + "\n";
    }
    return addresses;
}

bool Accepts(std::uint16_t port) {
    apache::thrift::transport::TSocket socket("127.0.0.1", port);
    try {
        socket.open();
        return true;
    } catch (const apache::thrift::transport::TTransportException&) {
        return false;
    }
}

}  // namespace rpctest
