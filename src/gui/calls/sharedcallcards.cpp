#include "calls/sharedcallcards.h"

#include <algorithm>

#include "presence/ziruderitem.h"

namespace gui {

SharedCallCards::SharedCallCards() = default;

// The failure cards own themselves and close on their own time; only the watch on them goes.
SharedCallCards::~SharedCallCards() = default;

void SharedCallCards::AddFailureCard(mdl::ZiruDerItem* card) {
    auto entry = std::make_unique<FailureCard>();
    entry->card = card;
    entry->closed = card->ConnectClosed([this, card] {
        std::erase_if(failureCards_, [card](const auto& kept) { return kept->card == card; });
    });
    failureCards_.push_back(std::move(entry));
}

void SharedCallCards::CloseFailureCards() {
    // Each close takes its card out of the list.
    while (!failureCards_.empty()) failureCards_.back()->card->Close();
}

void SharedCallCards::ReplaceNoMicrophoneCard(const void* owner,
                                              std::unique_ptr<mdl::ZiruDerItem> card) {
    microphoneCard_ = std::move(card);
    microphoneOwner_ = owner;
}

void SharedCallCards::RemoveNoMicrophoneCard(const void* owner) {
    if (owner != microphoneOwner_) return;
    microphoneCard_.reset();
    microphoneOwner_ = nullptr;
}

const mdl::ZiruDerItem* SharedCallCards::GetNoMicrophoneCard(const void* owner) const {
    return owner == microphoneOwner_ ? microphoneCard_.get() : nullptr;
}

}  // namespace gui
