#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace mdl {
class SubscribingIndividualContact;
}

namespace mdl::commhist {

// One item of the user's communication history as the server reported it. Created only by the
// history document reader, then shared by pointer between the history service and the views;
// never copied. Lives on the GUI thread.
struct HistoryItem {
    enum ItemType : std::int32_t {
        INCOMING_CALL = 0,
        OUTGOING_CALL = 1,
        MISSED_CALL = 2,
        VOICEMAIL = 3,
        FAX = 4,
        RECORDING = 5,
        IM = 6,
    };

    struct RemoteParty {
        std::wstring contactId;
        std::wstring displayName;
        std::wstring number;
        std::wstring destination;
    };

    HistoryItem() = default;
    HistoryItem(const HistoryItem&) = delete;
    HistoryItem& operator=(const HistoryItem&) = delete;

    // Voicemail, fax and recordings: the items that carry media of their own.
    bool IsMedia() const {
        return itemType == VOICEMAIL || itemType == FAX || itemType == RECORDING;
    }

    bool hasMediaItem = false;
    std::int32_t duration = 0;
    bool isSeen = false;
    bool isPlayed = false;
    std::int64_t itemId = 0;
    std::int64_t callItemId = 0;
    // An item whose type the server did not name, or named in a way we do not know, is shown as
    // an incoming call rather than dropped.
    ItemType itemType = INCOMING_CALL;
    // Local time of the computer; empty until the reply gave a readable time.
    std::optional<std::chrono::local_seconds> startTime;
    std::wstring url;
    std::wstring click2CallUrl;
    RemoteParty remoteParty;
    // A media item and the call it belongs to name each other here.
    std::vector<std::weak_ptr<HistoryItem>> relatedItems;
    // The presence watch of the remote party, once the history service made it for a row.
    std::shared_ptr<SubscribingIndividualContact> subscription;
};

// The wire text of `type` ("INCOMING_CALL" ... "IM").
const wchar_t* ItemTypeText(HistoryItem::ItemType type);
// The type whose wire text is exactly `text`; empty for any other text.
std::optional<HistoryItem::ItemType> ItemTypeFromText(const std::wstring& text);

}  // namespace mdl::commhist
