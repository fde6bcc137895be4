#include "sip_manager/ua/publication.h"

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "platform/asyncexec.h"
#include "sipstack/dum/clientpublication.h"
#include "sipstack/message/contents.h"
#include "sipstack/message/sipmessage.h"

namespace mdl {
namespace {

orlisk::LogChannel g_publicationChannel(L"presence");

// The retry delay offered when the stack offers none.
constexpr int kDefaultRetrySeconds = 10;

}  // namespace

Publication::Publication(PublishUac& client, const sip::NameAddr& target,
                         std::shared_ptr<sip::UserProfile> profile, const sip::Contents& body,
                         const std::wstring& event, int expiry)
    : event_(event),
      target_(target),
      expiry_(expiry),
      body_(body.clone()),
      profile_(std::move(profile)),
      client_(client) {
    ORLISK_LOG(g_publicationChannel, orlisk::sev::trace)
        << L"Publication::Publication, target_=" << Aor();
}

Publication::~Publication() {
    ORLISK_LOG(g_publicationChannel, orlisk::sev::trace)
        << L"Publication::~Publication, target_=" << Aor();
}

std::string Publication::Aor() const { return target_.uri().getAor(); }

void Publication::Stop() {
    ORLISK_LOG(g_publicationChannel, orlisk::sev::trace) << L"Publication::Stop, target_=" << Aor();
    if (stopping_ || stopped_) {
        return;
    }
    stopping_ = true;
    if (handle_.isValid()) {
        handle_->end(false);
        return;
    }
    ORLISK_LOG(g_publicationChannel, orlisk::sev::debug)
        << L"Publication::Stop, target_=" << Aor() << L". No valid handle.";
    stopTimer_ = std::make_unique<AsyncExec>([this] { FireOnStopped(); }, 0, true);
}

void Publication::ForceStop() {
    ORLISK_LOG(g_publicationChannel, orlisk::sev::trace)
        << L"Publication::ForceStop, target_=" << Aor();
    stopped_ = true;
    if (handle_.isValid()) {
        handle_->end(true);
    }
}

void Publication::FireOnStopped() {
    ORLISK_LOG(g_publicationChannel, orlisk::sev::trace)
        << L"Publication::FireOnStopped, target_=" << Aor();
    stopping_ = false;
    stopped_ = true;
    stopTimer_.reset();
    stoppedSignal_(*this);
}

boost::signals2::connection Publication::ConnectOnStopped(StoppedSlot slot) {
    return stoppedSignal_.connect(std::move(slot));
}

boost::signals2::connection Publication::ConnectOnTerminated(std::function<void(long)> slot) {
    return terminatedSignal_.connect(std::move(slot));
}

boost::signals2::connection Publication::ConnectOnPublished(std::function<void()> slot) {
    return publishedSignal_.connect(std::move(slot));
}

void Publication::Update(const sip::Contents& body) {
    if (stopping_ || stopped_) {
        ORLISK_LOG(g_publicationChannel, orlisk::sev::debug)
            << L"Publication::Update, target_=" << Aor() << L". Isn't publishing! Ignoring.";
        return;
    }
    if (!handle_.isValid()) {
        ORLISK_LOG(g_publicationChannel, orlisk::sev::debug)
            << L"Publication::Update, target_=" << Aor()
            << L". Not published yet: the new state follows the first answer.";
        next_ = body.clone();
        return;
    }
    handle_->update(&body);
}

std::optional<std::string> Publication::GetSipIfMatch() const {
    if (!request_ || !request_->exists(sip::h_SIPIfMatch)) {
        return std::nullopt;
    }
    return request_->header(sip::h_SIPIfMatch).value();
}

void Publication::OnSuccess() {
    if (next_ && handle_.isValid() && !stopping_ && !stopped_) {
        const std::unique_ptr<sip::Contents> next = std::move(next_);
        handle_->update(next.get());
    }
    publishedSignal_();
}

void Publication::OnFailure(const sip::SipMessage& response) {
    if (stopping_) {
        FireOnStopped();
        return;
    }
    terminatedSignal_(response.header(sip::h_StatusLine).statusCode());
}

void Publication::OnRemove() {
    // The entity tag went with the state.
    request_.reset();
    if (stopping_) {
        FireOnStopped();
        return;
    }
    terminatedSignal_(0);
}

int Publication::OnRequestRetry(int retrySeconds) {
    if (stopping_) {
        return -1;
    }
    return retrySeconds > 0 ? retrySeconds : kDefaultRetrySeconds;
}

}  // namespace mdl
