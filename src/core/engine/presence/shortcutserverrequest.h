#pragma once

#include <memory>
#include <string>

#include "engine/presence/shortcutmanager.h"
#include "engine/presence/shortcutrequest.h"

namespace mdl {
class IHttpRequest;
}

namespace mdl::presence {

// One shortcut created, changed, read or deleted on the server. Its completion goes to the
// manager, which patches the cache; the status is delivered as the server gave it (0 when no
// HTTP reply came). GUI thread.
class ShortcutServerRequest final : public ShortcutRequest<IShortcutManager::ShortcutPtr> {
public:
    ShortcutServerRequest(ShortcutManager& manager, ShortcutManager::Operation operation,
                          std::wstring id, std::shared_ptr<qmxapi::IApiRequest> request);

    void Execute() override;

private:
    void OnCompleted(long status, const std::shared_ptr<IHttpRequest>& httpRequest);

    ShortcutManager& manager_;
    const ShortcutManager::Operation operation_;
    const std::wstring id_;
    std::shared_ptr<qmxapi::IApiRequest> request_;
};

}  // namespace mdl::presence
