#pragma once

#include <deque>
#include <memory>

#include "sipstack/dum/baseusage.h"
#include "sipstack/dum/handle.h"

namespace sip {

class ClientPagerMessageHandler;
class Contents;
class SipMessage;

// Sends pages (MESSAGE, RFC 3428) to one target, one at a time and in order: the request made
// by DialogUsageManager::makePagerMessage is the template of every page (the application may
// add headers to it, Reply-To for example), each page carries its own body. A failure fails
// every page still queued, each reported with its own body. Owned by its dialog set, which it
// keeps until the application ends it; used on the usage manager's thread.
class ClientPagerMessage : public BaseUsage {
public:
    ClientPagerMessage(DialogUsageManager& dum, DialogSet& dialogSet,
                       std::shared_ptr<SipMessage> request, ClientPagerMessageHandler* handler);
    ~ClientPagerMessage() override;

    ClientPagerMessageHandle getHandle();
    // The template of the pages; headers added here go with every later page.
    SipMessage& getMessageRequest() { return *mRequest; }
    // Queues a page with `contents` as its body; it is sent once those before it are answered.
    void page(std::unique_ptr<Contents> contents);
    // The pages not yet answered, the one under way included.
    std::size_t msgQueued() const { return mQueue.size(); }
    // Ends the usage; pages not yet answered are dropped without a report.
    void end() override;

    // For the dialog set: the request of the page under way.
    SipMessage* pendingRequest() { return mQueue.empty() ? nullptr : mPending.get(); }
    void dispatch(const SipMessage& response);

private:
    void sendFront();

    std::shared_ptr<SipMessage> mRequest;
    ClientPagerMessageHandler* mHandler;
    std::deque<std::unique_ptr<Contents>> mQueue;
    // The MESSAGE of the front page as sent (with credentials and its CSeq).
    std::unique_ptr<SipMessage> mPending;
    bool mEnded = false;
};

}  // namespace sip
