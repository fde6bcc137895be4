#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "engine/contacts/icontactstore.h"

namespace testsupport {

// A local contact source whose answers the test raises: every lookup of every store made on one
// state connects to that state's answer signal, as a source that answers on its owner's thread
// does. The lookups are recorded as "name:<text>" and "number:<number>".
class ScriptedContactStore final : public mdl::IContactStore {
public:
    struct State {
        std::vector<std::wstring> lookups;
        bool enabled = true;
        bool available = true;
        boost::signals2::signal<void(const std::vector<mdl::store::Contact>&, const std::wstring&)>
            answer;
    };

    explicit ScriptedContactStore(std::shared_ptr<State> state) : state_(std::move(state)) {}

    boost::signals2::connection LookupByName(const std::wstring& text, ResultSlot slot) override {
        state_->lookups.push_back(L"name:" + text);
        return state_->answer.connect(slot);
    }
    boost::signals2::connection LookupByNumber(const std::wstring& number,
                                               ResultSlot slot) override {
        state_->lookups.push_back(L"number:" + number);
        return state_->answer.connect(slot);
    }
    bool IsAvailable() override { return state_->available; }
    std::wstring GetName() override { return L"Mail"; }
    bool IsEnabled() override { return state_->enabled; }
    bool SetEnabled(bool enabled) override {
        state_->enabled = enabled;
        return true;
    }

private:
    std::shared_ptr<State> state_;
};

}  // namespace testsupport
