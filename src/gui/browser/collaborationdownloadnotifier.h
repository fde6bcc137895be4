#pragma once

#include <memory>
#include <string>

#include <boost/signals2/connection.hpp>
#include <boost/weak_ptr.hpp>

#include "presence/zirudermanager.h"

namespace mdl {
class NotificationBase;
class ZiruDerItem;
}  // namespace mdl

namespace gui {

// The status card of a file downloaded from a widget page, one for the whole process: the widget
// windows announce each download through the notification centre ("COLLAB_DOWNLOAD_STARTED"
// with the file name, "COLLAB_DOWNLOAD_COMPLETE" with the saved file's path); the card offers to
// open the folder that holds the file, through the desktop's file manager. GUI thread.
class CollaborationDownloadNotifier {
public:
    // The process-wide notifier, made on the first call.
    static std::shared_ptr<CollaborationDownloadNotifier> Instance();

    // The card goes to `cards`, by default the application's status cards.
    explicit CollaborationDownloadNotifier(
        boost::weak_ptr<mdl::IZiruDerManager> cards = mdl::ZiruDerManager::OfApplication());
    ~CollaborationDownloadNotifier();
    CollaborationDownloadNotifier(const CollaborationDownloadNotifier&) = delete;
    CollaborationDownloadNotifier& operator=(const CollaborationDownloadNotifier&) = delete;

    void OnNotification(const std::shared_ptr<mdl::NotificationBase>& notification);
    void OpenContainingFolder();
    // Withdraws the card and forgets the file.
    void Clear();

    const mdl::ZiruDerItem& GetCard() const { return *card_; }
    const std::wstring& GetFilePath() const { return filePath_; }

private:
    std::unique_ptr<mdl::ZiruDerItem> card_;
    std::wstring filePath_;
    boost::signals2::scoped_connection notifications_;
    boost::signals2::scoped_connection click_;
};

}  // namespace gui
