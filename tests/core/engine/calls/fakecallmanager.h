#pragma once

#include "sip_manager/ua/isessionfactory.h"
#include "support/fakelocalcallmanager.h"

namespace holdtest {

// The local call manager as a held call sees it: the session factory, a count of calls not on
// hold the test sets, and hold batches the test completes (Finish).
class FakeCallManager final : public testsupport::FakeLocalCallManager {
public:
    explicit FakeCallManager(mdl::ISessionFactory& factory) { sessionFactory = &factory; }

    // The batch of the last HoldCalls ends.
    void Finish(bool held) { holdResult(held); }
};

}  // namespace holdtest
