#include "support/kamailiobindings.h"

#include <regex>

#include "support/runcommand.h"

namespace testsupport {

std::vector<std::string> KamailioBindings(const std::filesystem::path& controlSocket,
                                          const std::string& userId) {
    // kamcmd fails with "AOR not found" when there is no binding.
    const CommandResult result = RunCommand(
        {"kamcmd", "-s", "unix:" + controlSocket.string(), "ul.lookup", "location", userId});
    std::vector<std::string> contacts;
    static const std::regex address(R"(\n\s*Address: (\S+))");
    for (std::sregex_iterator it(result.output.begin(), result.output.end(), address), end;
         it != end; ++it) {
        contacts.push_back((*it)[1].str());
    }
    return contacts;
}

}  // namespace testsupport
