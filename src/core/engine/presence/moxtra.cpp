/*
 * Fetches the account's access token and credentials through a fetcher made for each run, stores
 * the outcome and passes it to listeners. The object must be owned by a shared_ptr, as
 * CreateMoxtra arranges, because OnResult hands itself out.
 */
#include "engine/presence/moxtra.h"

#include "engine/presence/accesstokenfetcher.h"
#include "engine/rest/apirequestqueue.h"

namespace mdl::moxtra {

Moxtra::Moxtra(std::weak_ptr<qmxapi::IApiAccess> access,
               std::shared_ptr<qmxapi::IApiRequestQueue> queue)
    : access_(std::move(access)), queue_(std::move(queue)) {}

Moxtra::~Moxtra() = default;

boost::signals2::connection Moxtra::ConnectResult(ResultSlot slot) {
    return result_.connect(std::move(slot));
}

void Moxtra::Fetch() {
    fetcher_ = std::make_shared<AccessTokenFetcher>(access_, queue_);
    // Assigning the scoped connection drops the previous one, so a fetcher replaced midway no
    // longer reports here.
    fetcherConnection_ = fetcher_->ConnectResult(
        [this](std::shared_ptr<AccessTokenFetcher>, const Result& result) { OnResult(result); });
    fetcher_->Start();
}

void Moxtra::OnResult(const Result& result) {
    last_ = result;
    // Kept until the signal has run: it is the fetcher that reports.
    const auto done = std::move(fetcher_);
    fetcherConnection_.disconnect();
    result_(shared_from_this(), last_);
}

std::shared_ptr<Moxtra> CreateMoxtra(std::weak_ptr<IHttpManager> http,
                                     std::weak_ptr<qmxapi::IApiAccess> access,
                                     IUserTicketManager* tickets) {
    return std::make_shared<Moxtra>(std::move(access),
                                    qmxapi::MakeApiRequestQueue(std::move(http), tickets));
}

}  // namespace mdl::moxtra
