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
        // The mail host answers once it has started, which a loaded machine may take long over.
        std::chrono::seconds(60));
    if (!answered) return std::nullopt;
    return libraries;
}

}  // namespace mailhosttest
