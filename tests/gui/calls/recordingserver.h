/*
 * Stands in for the server side of call control and click-to-call, so that call manager tests can
 * run without a server. Each outgoing request becomes one line of text in a log the test supplies,
 * which lets a test compare the requests and their order. Controlled calls are answered with fake
 * channels that the test can reach afterwards, and click-to-call results come only when the test
 * raises them. The rest of the interfaces gives fixed, mostly empty answers.
 */
#pragma once

#include <memory>
#include <string>
#include <vector>

#include <boost/signals2/signal.hpp>

#include "engine/core/icallcontrolmanager.h"
#include "engine/core/imycallmanager.h"
#include "engine/core/iremotecallmanager.h"
#include "orliskutils/textconversion.h"
#include "sipstack/message/nameaddr.h"
#include "support/fakecallchannel.h"

namespace calltest {

// The server's call control and click-to-call as the call manager reaches them: logs each
// request and raises the click-to-call results a test chooses.
class RecordingServer final : public mdl::IMyCallManager,
                              public mdl::IRemoteCallManager,
                              public mdl::callcontrol::ICallControlManager {
public:
    using Connection = mdl::IRemoteCallManager::Connection;

    // Keeps a reference to the log, so the vector must outlive this object.
    explicit RecordingServer(std::vector<std::string>& log) : log_(log) {}
    std::shared_ptr<mdl::ILocalCallChannel> CreateHttpChannel(const std::wstring& destination,
                                                              std::shared_ptr<mdl::Contact>,
                                                              const std::wstring& type,
                                                              const std::wstring& device) override {
        // Destination 1002 with type desktop and device d1 is logged as "control 1002 desktop/d1".
        log_.push_back("control " + orlisk::ToNarrowString(destination) + " " +
                       orlisk::ToNarrowString(type) + "/" + orlisk::ToNarrowString(device));
        return Controlled();
    }
    std::shared_ptr<mdl::ILocalCallChannel> CreateHttpChannelForAddress(
        const sip::NameAddr& target, const std::wstring& type, const std::wstring&) override {
        // The device is left out of this line, so a test can't check it for calls made by address.
        log_.push_back("control " + target.uri().toString() + " " + orlisk::ToNarrowString(type));
        return Controlled();
    }
    ChannelPtr CreateHttpChannel(const std::shared_ptr<mdl::IRemoteCallChannel>&,
                                 const std::wstring& ctiCallId) override {
        log_.push_back("pick up " + orlisk::ToNarrowString(ctiCallId));
        // Picking up is only logged; the caller gets no channel and `controlled` stays as it was.
        return nullptr;
    }
    mdl::IRemoteCallManager& GetRemoteCallManager() override { return *this; }
    bool RequestClickToCall(const sip::NameAddr& place, const sip::NameAddr& target) override {
        log_.push_back("click " + place.uri().toString() + " -> " + target.uri().toString());
        // Tells the caller whether the request was accepted, nothing more. A test that wants an
        // outcome raises `results` itself afterwards.
        return clickToCallProvisioned;
    }
    Connection ConnectClickToCallResult(std::function<void(int)> slot) override {
        // The slot stays connected until the last copy of the returned pointer is gone, so a
        // caller that drops it hears no results.
        return std::make_shared<boost::signals2::scoped_connection>(results.connect(slot));
    }
    std::vector<CallPtr> GetRemoteCalls() const override { return {}; }
    // These subscriptions discard their slots and return empty connections, so no remote call or
    // channel event is ever reported.
    Connection ConnectOnRemoteCallCreated(CallSlot) override { return {}; }
    Connection ConnectOnRemoteCallTerminated(CallSlot) override { return {}; }
    Connection ConnectHttpChannelCreated(ChannelSlot) override { return {}; }
    Connection ConnectHttpChannelTerminated(ChannelSlot) override { return {}; }
    std::size_t GetHttpChannelCount() const override { return 0; }
    std::vector<ChannelPtr> GetHttpChannels() const override { return {}; }
    // Exact match against five names; anything else is refused, including the "none" reported as
    // the selected type.
    bool SupportsCallControl(const std::wstring& type) const override {
        for (const wchar_t* supported :
             {L"desktop", L"mobile", L"soft", L"mobile_voip", L"external_pbx"})
            if (type == supported) return true;
        return false;
    }
    std::wstring GetSelectedDeviceType() const override { return L"none"; }
    void SetSelectedDeviceType(const std::wstring&) override {}
    void GetRegisteredDevices(const std::wstring&, const std::wstring&, const std::wstring&,
                              const std::wstring&) override {}
    // Returns a reference, so the empty list is a member and stays valid as long as this object.
    const Devices& GetRegisteredDeviceList() const override { return noDevices_; }
    boost::signals2::connection ConnectGetRegisteredDevicesStatus(StatusSlot) override {
        return {};
    }

    bool clickToCallProvisioned = true;
    std::vector<std::shared_ptr<testsupport::FakeCallChannel>> controlled;
    boost::signals2::signal<void(int)> results;

private:
    std::shared_ptr<mdl::ILocalCallChannel> Controlled() {
        // Shares each channel between the caller and `controlled`, in order of creation, so a test
        // can still drive a channel after the caller has let go of it.
        controlled.push_back(std::make_shared<testsupport::FakeCallChannel>(L"controlled"));
        return controlled.back();
    }
    std::vector<std::string>& log_;
    const Devices noDevices_;
};

}  // namespace calltest
