// Another process of the same user for the registry tests. It reports on descriptor 3, one line
// per step, then waits to be killed:
//   registrypeer register SERVICE COUNT     registers COUNT times, running; "ID PORT" per entry
//   registrypeer lockall SERVICE            takes the data lock of every entry; "locked"

#include <unistd.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "rpc/registry/impl/registryentry.h"
#include "rpc/registry/impl/sharedregistry.h"
#include "rpc/registry/impl/sharedwords.h"
#include "rpc/registry/serviceregistry.h"

namespace {

class LockingRegistry : public tcp_pnp::impl::SharedRegistry {
public:
    using SharedRegistry::SharedRegistry;
    void LockAllData() {
        for (int i = 0; i < tcp_pnp::impl::kRegistryEntries; ++i) {
            tcp_pnp::impl::SharedWords::TryLock(Entry(i).dataLock);
        }
    }
};

void Report(const std::string& line) {
    const std::string text = line + "\n";
    if (write(3, text.data(), text.size()) < 0) std::perror("registrypeer");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    const std::string command = argv[1];
    const std::string service = argv[2];
    std::vector<std::unique_ptr<tcp_pnp::ServiceRegistry>> registrations;
    std::unique_ptr<LockingRegistry> locked;
    if (command == "register" && argc == 4) {
        for (int i = 0; i < std::stoi(argv[3]); ++i) {
            auto registry = std::make_unique<tcp_pnp::ServiceRegistry>(service, true);
            const auto port = registry->registerService(9000, 9999, "peer");
            Report(std::to_string(registry->getServiceId()) + " " + std::to_string(port));
            registrations.push_back(std::move(registry));
        }
    } else if (command == "lockall") {
        locked = std::make_unique<LockingRegistry>(service);
        locked->LockAllData();
        Report("locked");
    } else {
        return 2;
    }
    while (true) pause();
}
