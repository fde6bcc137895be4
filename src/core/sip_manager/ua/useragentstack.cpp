#include "sip_manager/ua/useragentstack.h"

#include <stdexcept>

#include "sip_manager/ua/stackthread.h"
#include "sipstack/dum/dialogusagemanager.h"
#include "sipstack/transaction/postingtransactionlayer.h"
#include "sipstack/transaction/stacktransportlayer.h"
#include "sipstack/transport/security.h"
#include "sipstack/transport/stackloop.h"

namespace mdl {

UserAgentStack::UserAgentStack(std::unique_ptr<sip::Security> security,
                               sip::SipStackOptions options)
    : stack_(std::make_unique<sip::SipStack>(std::move(security), std::move(options))),
      layer_(std::make_shared<sip::StackTransportLayer>(*stack_)),
      posting_(
          std::make_unique<sip::PostingTransactionLayer>(layer_, stack_->getLoop().GetHandle())),
      dum_(std::make_unique<sip::DialogUsageManager>(*posting_)) {
    dum_->setWakeup([this] {
        switcher_.Post([this] {
            while (dum_->process()) {
            }
        });
    });
    layer_->attach(*dum_);
}

UserAgentStack::~UserAgentStack() {
    thread_.reset();
    switcher_.Close();
    layer_->detach();
}

void UserAgentStack::Run() {
    if (thread_) throw std::logic_error("UserAgentStack::Run: already running");
    thread_ = std::make_unique<StackThread>(*stack_, *dum_, interruptor_);
    thread_->run();
}

}  // namespace mdl
