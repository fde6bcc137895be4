#pragma once

#include <algorithm>
#include <memory>
#include <optional>
#include <string>

#include <boost/signals2/signal.hpp>

#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "platform/asyncexec.h"
#include "sip_manager/ua/publication.h"
#include "sip_manager/ua/publishuac.h"

namespace mdl {

// Keeps state published over its interface I (IPublicationUsage): it owns the current
// publication and, after each failure, publishes the same body again under the last entity tag,
// 10 s after the first failure and twice as long after each further one (up to 10 min) until a
// PUBLISH succeeds. A failure that repeating cannot cure (a refusal such as 403, or 489 for an
// event the server does not take) ends it: the owner hears the code and nothing is sent again.
// Owned by the client of PublishUac; GUI thread.
template <class I>
class PublicationUsageBase : public I {
public:
    static constexpr int kFirstRestartMs = 10000;
    static constexpr int kMaxRestartMs = 600000;

    explicit PublicationUsageBase(std::shared_ptr<Publication> publication) {
        holder_ = MakeHolder(std::move(publication));
    }
    ~PublicationUsageBase() override = default;
    PublicationUsageBase(const PublicationUsageBase&) = delete;
    PublicationUsageBase& operator=(const PublicationUsageBase&) = delete;

    void Stop() override {
        restartTimer_.reset();
        if (holder_) {
            ORLISK_LOG(Channel(), orlisk::sev::debug)
                << L"PublicationUsageBase::Stop, Stopping publication";
            holder_->publication->Stop();
            return;
        }
        ORLISK_LOG(Channel(), orlisk::sev::debug)
            << L"PublicationUsageBase::Stop, Firing stop signal (no publication available)";
        stopTimer_ = std::make_unique<AsyncExec>([this] { OnPublicationStopped(); }, 0, true);
    }

    void ForceStop() override {
        if (holder_) {
            ORLISK_LOG(Channel(), orlisk::sev::trace)
                << L"PublicationUsageBase::ForceStop, Removing publication";
            holder_->publication->ForceStop();
        }
    }

    boost::signals2::connection ConnectOnStopped(IStoppableUsage::StoppedSlot slot) override {
        return stoppedSignal_.connect(std::move(slot));
    }
    boost::signals2::connection ConnectOnTerminated(std::function<void(long)> slot) override {
        return terminatedSignal_.connect(std::move(slot));
    }
    std::optional<std::string> GetSipIfMatch() const override {
        return holder_ ? holder_->publication->GetSipIfMatch() : std::nullopt;
    }
    void Update(const sip::Contents& body) override {
        if (!holder_) {
            ORLISK_LOG(Channel(), orlisk::sev::debug)
                << L"PublicationUsageBase::RequestRefresh, No publicationHolder. Ignoring.";
            return;
        }
        holder_->publication->Update(body);
    }

    // Whether a failure with `code` ends the publication for good: the server refused it
    // (RFC 3903 6: 403, 489 for an event it does not accept) or cannot take the request as it
    // is, which an identical PUBLISH will not change.
    static bool IsPermanentFailure(long code) {
        return code == 400 || code == 403 || code == 405 || code == 415 || code == 489 ||
               code == 501;
    }

protected:
    virtual void OnTerminated(long code) {
        ORLISK_LOG(Channel(), orlisk::sev::debug)
            << L"PublicationUsageBase::OnTerminated, responseCode=" << code;
        if (IsPermanentFailure(code)) {
            ORLISK_LOG(Channel(), orlisk::sev::warning)
                << L"PublicationUsageBase::OnTerminated, the server refuses the publication ("
                << code << L"); not publishing again";
            restartTimer_.reset();
            terminatedSignal_(code);
            return;
        }
        const int delay = restartDelayMs_;
        restartDelayMs_ = std::min(restartDelayMs_ * 2, kMaxRestartMs);
        ORLISK_LOG(Channel(), orlisk::sev::debug)
            << L"PublicationUsageBase::OnTerminated, Restarting publication in " << delay;
        restartTimer_ = std::make_unique<AsyncExec>([this] { OnRestart(); }, delay, true);
        terminatedSignal_(code);
    }

    virtual void OnPublicationStopped() {
        stopTimer_.reset();
        stoppedSignal_(*this);
    }

    virtual void OnRestart() {
        ORLISK_LOG(Channel(), orlisk::sev::debug)
            << L"PublicationUsageBase::OnRestart, Restarting publication.";
        std::shared_ptr<Publication> old = holder_->publication;
        holder_ = MakeHolder(old->GetClient().Republish(*old));
        restartTimer_.reset();
    }

private:
    struct PublicationHolder {
        boost::signals2::scoped_connection terminated;
        boost::signals2::scoped_connection stopped;
        boost::signals2::scoped_connection published;
        std::shared_ptr<Publication> publication;
    };

    std::unique_ptr<PublicationHolder> MakeHolder(std::shared_ptr<Publication> publication) {
        auto holder = std::make_unique<PublicationHolder>();
        holder->terminated =
            publication->ConnectOnTerminated([this](long code) { this->OnTerminated(code); });
        holder->stopped = publication->ConnectOnStopped(
            [this](IStoppableUsage&) { this->OnPublicationStopped(); });
        // A success ends the back-off.
        holder->published =
            publication->ConnectOnPublished([this] { restartDelayMs_ = kFirstRestartMs; });
        holder->publication = std::move(publication);
        return holder;
    }

    static orlisk::LogChannel& Channel() {
        static orlisk::LogChannel channel(L"presence");
        return channel;
    }

    boost::signals2::signal<void(long)> terminatedSignal_;
    boost::signals2::signal<void(IStoppableUsage&)> stoppedSignal_;
    std::unique_ptr<PublicationHolder> holder_;
    std::unique_ptr<AsyncExec> restartTimer_;
    std::unique_ptr<AsyncExec> stopTimer_;
    int restartDelayMs_ = kFirstRestartMs;
};

}  // namespace mdl
