#pragma once

#include <memory>
#include <vector>

#include <boost/signals2/connection.hpp>

namespace mdl {
class ZiruDerItem;
}

namespace gui {

// The status cards that the rows of one call list share because they outlast the call that
// posted them: the failure cards, which hold only until a later call connects, and the card for a
// missing microphone signal, of which one is enough since every call uses the same microphone.
// GUI thread only.
class SharedCallCards {
public:
    SharedCallCards();
    ~SharedCallCards();
    SharedCallCards(const SharedCallCards&) = delete;
    SharedCallCards& operator=(const SharedCallCards&) = delete;

    // Closes `card` (one that owns itself) when a later call connects, unless it went before.
    void AddFailureCard(mdl::ZiruDerItem* card);
    // A call connected: the failures of the calls before no longer hold.
    void CloseFailureCards();

    // Shows `card` for `owner`, deleting the card shown before, whoever posted it.
    void ReplaceNoMicrophoneCard(const void* owner, std::unique_ptr<mdl::ZiruDerItem> card);
    // Deletes the card when `owner` posted the one shown.
    void RemoveNoMicrophoneCard(const void* owner);
    // The card `owner` posted, while it is shown; null otherwise.
    const mdl::ZiruDerItem* GetNoMicrophoneCard(const void* owner) const;

private:
    struct FailureCard {
        mdl::ZiruDerItem* card;
        boost::signals2::scoped_connection closed;
    };
    std::vector<std::unique_ptr<FailureCard>> failureCards_;
    const void* microphoneOwner_ = nullptr;
    std::unique_ptr<mdl::ZiruDerItem> microphoneCard_;
};

}  // namespace gui
