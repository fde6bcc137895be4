#include "mailhostcontrol.h"

#include <chrono>

#include <sdbus-c++/Error.h>

#include "support/waituntil.h"

namespace mailhosttest {

std::optional<std::vector<std::string>> AwaitAddins(sdbus::IProxy& control) {
    std::vector<std::string> libraries;
    const bool answered = testsupport::WaitUntil(
        [&] {
            try {
                control.callMethod("ListAddins")
                    .onInterface("org.dialcraft.MailHost")
                    .storeResultsTo(libraries);
                return true;
            } catch (const sdbus::Error&) {
                return false;
            }
        },
        std::chrono::seconds(10));
    if (!answered) return std::nullopt;
    return libraries;
}

}  // namespace mailhosttest
