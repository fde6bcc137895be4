#pragma once

#include <memory>
#include <string>

#include "engine/core/iphonelabelmanager.h"

// The account's phone labels while the program has no label service: a fetch is accepted and
// brings no labels, so the configuration download goes on without them. Owned by the
// application object; GUI thread.
class NoPhoneLabelService final : public mdl::labels::IPhoneLabelManager {
public:
    std::shared_ptr<void> FetchPhoneLabels(const std::wstring& language, Completion done) override;
};
