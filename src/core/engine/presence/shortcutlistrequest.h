#pragma once

#include <memory>

#include "engine/presence/shortcutmanager.h"
#include "engine/presence/shortcutrequest.h"

namespace mdl {
class IHttpRequest;
}

namespace mdl::presence {

// The server's whole list; its answer also settles which store the manager uses. GUI thread.
class ShortcutListRequest final : public ShortcutRequest<IShortcutManager::ShortcutList> {
public:
    ShortcutListRequest(ShortcutManager& manager, std::shared_ptr<qmxapi::IApiRequest> request);

    void Execute() override;

private:
    ShortcutManager& manager_;
    std::shared_ptr<qmxapi::IApiRequest> request_;
};

}  // namespace mdl::presence
