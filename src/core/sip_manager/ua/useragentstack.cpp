#include "sip_manager/ua/useragentstack.h"

#include <stdexcept>

#include "sip_manager/ua/stackthread.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/transaction/postingtransactionlayer.h"
#include "sipstack/transaction/stacktransportlayer.h"
#include "sipstack/transport/security.h"
#include "sipstack/transport/selectinterruptor.h"
#include "sipstack/transport/stackloop.h"

namespace mdl {

// Declared in the order of building: each part is used by the ones after it.
struct UserAgentStack::Machinery {
    Machinery(std::unique_ptr<sip::Security> security, sip::SipStackOptions options)
        : stack(std::make_unique<sip::SipStack>(std::move(security), std::move(options))),
          layer(std::make_shared<sip::StackTransportLayer>(*stack)),
          posting(
              std::make_unique<sip::PostingTransactionLayer>(layer, stack->getLoop().GetHandle())),
          // What the usage manager answers on the stack thread goes straight to the layer.
          dum(std::make_unique<sip::DialogUsageManager>(
              *posting, sip::DialogUsageManager::kMaxQueuedRequests, layer.get())),
          interruptor(std::make_shared<sip::SelectInterruptor>()) {
        layer->attach(*dum);
    }
    // The usage manager leaves the transport seam before it goes.
    ~Machinery() { layer->detach(); }
    Machinery(const Machinery&) = delete;
    Machinery& operator=(const Machinery&) = delete;

    std::unique_ptr<sip::SipStack> stack;
    std::shared_ptr<sip::StackTransportLayer> layer;
    std::unique_ptr<sip::PostingTransactionLayer> posting;
    std::unique_ptr<sip::DialogUsageManager> dum;
    std::shared_ptr<sip::SelectInterruptor> interruptor;
};

UserAgentStack::UserAgentStack(std::unique_ptr<sip::Security> security,
                               sip::SipStackOptions options)
    : machinery_(std::make_shared<Machinery>(std::move(security), std::move(options))) {
    machinery_->dum->setWakeup([this] { switcher_.Post([this] { Pump(); }); });
}

UserAgentStack::~UserAgentStack() {
    // The wake-up reaches into this object, which a stack thread left running would outlive.
    machinery_->dum->setWakeup({});
    thread_.reset();
    switcher_.Close();
}

sip::SipStack& UserAgentStack::GetStack() { return *machinery_->stack; }

sip::DialogUsageManager& UserAgentStack::GetDum() { return *machinery_->dum; }

void UserAgentStack::Pump() {
    sip::DialogUsageManager& dum = *machinery_->dum;
    const auto end = std::chrono::steady_clock::now() + kSliceTime;
    for (std::size_t handled = 0; handled < kSliceMessages; ++handled) {
        if (!dum.process()) return;
        if (std::chrono::steady_clock::now() >= end) break;
    }
    // The queue wakes nobody while it holds messages: this slice's successor drains them. It
    // waits behind input and paint.
    PumpWhenIdle();
}

void UserAgentStack::PumpWhenIdle() {
    if (slicePosted_) return;
    slicePosted_ = switcher_.PostIdle([this] {
        slicePosted_ = false;
        Pump();
    });
}

void UserAgentStack::Run(int transportBasePort) {
    if (thread_) throw std::logic_error("UserAgentStack::Run: already running");
    // The thread's pointers share the ownership of the whole machinery.
    thread_ = std::make_unique<StackThread>(
        std::shared_ptr<sip::SipStack>(machinery_, machinery_->stack.get()),
        std::shared_ptr<sip::DumForcedShutdown>(machinery_, machinery_->dum.get()),
        std::shared_ptr<sip::SelectInterruptor>(machinery_, machinery_->interruptor.get()));
    if (transportBasePort > 0) thread_->EnableRequiredTransports(transportBasePort);
    thread_->run();
}

}  // namespace mdl
