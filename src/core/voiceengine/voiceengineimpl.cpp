#include "voiceengine/voiceengineimpl.h"

#include <algorithm>
#include <chrono>

#include "voiceengine/iaudioclock.h"
#include "voiceengine/trace.h"

namespace voe {

namespace {
// Key feedback sounds well below the tones sent, as a click-like confirmation.
constexpr int kFeedbackAttenuationDb = 24;
}  // namespace

VoiceEngine* VoiceEngine::Create() { return new VoiceEngineImpl(); }

bool VoiceEngine::Delete(VoiceEngine*& engine) {
    if (engine == nullptr) {
        return false;
    }
    const bool gone = VoiceEngineImpl::From(engine)->DeleteEngine();
    engine = nullptr;
    return gone;
}

int VoiceEngine::SetTraceFilter(unsigned int filter) {
    trace::SetFilter(filter);
    return 0;
}

int VoiceEngine::SetTraceFile(const char* fileNameUtf8, bool addFileCounter) {
    return trace::SetFile(fileNameUtf8, addFileCounter);
}

int VoiceEngine::SetTraceCallback(ITraceCallback* callback) {
    trace::SetCallback(callback);
    return 0;
}

VoiceEngineImpl::VoiceEngineImpl() : random_(std::random_device{}()) {
    trace::Print(kTraceApiCall, "VoiceEngine::Create");
}

VoiceEngineImpl::~VoiceEngineImpl() {
    Terminate();
    trace::Print(kTraceApiCall, "VoiceEngine::Delete");
}

bool VoiceEngineImpl::DeleteEngine() {
    if (deleted_.exchange(true)) {
        return false;
    }
    if (refs_.fetch_sub(1) == 1) {
        delete this;
        return true;
    }
    trace::Print(kTraceWarning, "VoiceEngine::Delete: interfaces still held; deleted on release");
    return false;
}

int VoiceEngineImpl::Release() {
    const int left = refs_.fetch_sub(1) - 1;
    if (left == 0 && deleted_) {
        delete this;
    }
    return left;
}

int VoiceEngineImpl::Fail(Error error, const char* operation) {
    lastError_ = error;
    trace::Print(kTraceError, "%s failed: error %d", operation, static_cast<int>(error));
    return -1;
}

Channel* VoiceEngineImpl::ChannelFor(int channel, const char* operation) {
    if (!initialized_) {
        Fail(kVeNotInited, operation);
        return nullptr;
    }
    Channel* c = channels_.Get(channel);
    if (c == nullptr) {
        Fail(kVeChannelNotValid, operation);
    }
    return c;
}

void VoiceEngineImpl::UpdateDevice() {
    if (device_ == nullptr) {
        return;
    }
    bool sending = false;
    bool playing = false;
    for (int id = 0; id < ChannelTable::kMaxChannels; ++id) {
        if (Channel* c = channels_.Get(id)) {
            sending = sending || c->Sender().Sending();
            playing = playing || c->Playing();
        }
    }
    if (sending && !device_->Recording()) {
        device_->StartRecording();
    } else if (!sending && device_->Recording()) {
        device_->StopRecording();
    }
    if (playing && !device_->Playing()) {
        device_->StartPlayout();
    } else if (!playing && device_->Playing()) {
        device_->StopPlayout();
    }
}

void VoiceEngineImpl::StartWorker() {
    stopWorker_ = false;
    worker_ = std::thread([this] { RunWorker(); });
}

void VoiceEngineImpl::StopWorker() {
    if (!worker_.joinable()) {
        return;
    }
    stopWorker_ = true;
    captureReady_.Post();
    worker_.join();
}

void VoiceEngineImpl::RunWorker() {
    auto idleSince = std::chrono::steady_clock::now();
    while (true) {
        const bool woken = captureReady_.WaitFor(std::chrono::milliseconds(100));
        if (stopWorker_) {
            break;
        }
        if (!woken && !device_->Recording()) {
            // No capture (receive only, or on hold): RTCP keeps its schedule on the wall clock.
            const auto now = std::chrono::steady_clock::now();
            const auto frames = static_cast<int>((now - idleSince) / std::chrono::milliseconds(10));
            idleSince += frames * std::chrono::milliseconds(10);
            channels_.ForEach([&](Channel& channel) { channel.SendRtcpIfDue(frames); });
            continue;
        }
        idleSince = std::chrono::steady_clock::now();
        while (const FrameRing::Frame* frame = captureRing_.Front()) {
            const std::size_t count = std::min(frame->count, processed_.size());
            std::copy_n(frame->samples.data(), count, processed_.data());
            // Frames still queued behind this one add to the device's echo path.
            const auto queued = static_cast<int>(framesPushed_.load(std::memory_order_acquire) -
                                                 framesProcessed_.load(std::memory_order_relaxed));
            processor_.ProcessCapture(processed_.data(), count, frame->sampleRateHz,
                                      device_->EchoPathDelayMs() + 10 * std::max(queued - 1, 0));
            inputLevel_.Update(processed_.data(), count);
            channels_.ForEach([&](Channel& channel) {
                if (channel.Sender().Sending()) {
                    channel.Sender().ProcessFrame(processed_.data(), count, frame->sampleRateHz);
                }
                channel.SendRtcpIfDue();
            });
            captureRing_.Pop();
            framesProcessed_.fetch_add(1, std::memory_order_release);
            framesProcessed_.notify_all();
        }
    }
}

void VoiceEngineImpl::RecordedData(const std::int16_t* samples, std::size_t count,
                                   int sampleRateHz) {
    const auto frame = static_cast<std::size_t>(std::max(sampleRateHz / 100, 1));
    bool queued = false;
    for (std::size_t done = 0; done < count; done += frame) {
        if (!captureRing_.Push(samples + done, std::min(frame, count - done), sampleRateHz)) {
            framesDropped_.fetch_add(1, std::memory_order_relaxed);
            continue;
        }
        framesPushed_.fetch_add(1, std::memory_order_release);
        queued = true;
    }
    if (queued) {
        captureReady_.Post();
    }
}

void VoiceEngineImpl::WaitCaptureProcessed() {
    const std::uint64_t target = framesPushed_.load(std::memory_order_acquire);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (std::uint64_t done = framesProcessed_.load(std::memory_order_acquire); done < target;
         done = framesProcessed_.load(std::memory_order_acquire)) {
        if (!worker_.joinable() || std::chrono::steady_clock::now() > deadline) {
            return;
        }
        framesProcessed_.wait(done, std::memory_order_acquire);
    }
}

std::uint64_t VoiceEngineImpl::PackFeedback(int event, int lengthMs) {
    return ++feedbackSerial_ << 24 | static_cast<std::uint64_t>(lengthMs & 0xFFFF) << 8 |
           static_cast<std::uint64_t>(event & 0xFF);
}

void VoiceEngineImpl::NeedMorePlayData(std::int16_t* samples, std::size_t count, int sampleRateHz) {
    count = std::min(count, mix_.size());
    std::fill_n(mix_.data(), count, 0);
    channels_.ForEach([&](Channel& channel) {
        if (channel.Playing()) {
            channel.MixPlayout(mix_.data(), count, sampleRateHz);
        }
    });
    const std::uint64_t request = feedbackRequest_.load(std::memory_order_acquire);
    if (request != feedbackSeen_) {
        feedbackSeen_ = request;
        feedbackTone_.Start(static_cast<int>(request & 0xFF),
                            static_cast<int>((request >> 8) & 0xFFFF), kFeedbackAttenuationDb);
    }
    if (feedbackTone_.Generate(feedbackFrame_.data(), count)) {
        for (std::size_t i = 0; i < count; ++i) {
            mix_[i] += feedbackFrame_[i];
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        samples[i] = static_cast<std::int16_t>(std::clamp(mix_[i], -32768, 32767));
    }
    outputLevel_.Update(samples, count);
    processor_.AnalyzeRender(samples, count, sampleRateHz);
}

}  // namespace voe
