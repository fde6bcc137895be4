// The application object's wiring of the integrations: the local RPC server and the headsets.
#include "app/dialcraftapp.h"

#include <exception>

#include "engine/account/useraccount.h"
#include "engine/core/engineversion.h"
#include "engine/engine.h"
#include "engine/media/audiomanager.h"
#include "headsetmanager/headsetintegration.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/asyncexec.h"
#include "platform/localapikey.h"
#include "rpc/server/rpcserver.h"

namespace {

orlisk::LogChannel general(L"general");

}  // namespace

void DialcraftApp::StartIntegrations() {
    // The headset clients wait for the server's registration, so they may start first.
    headsets_ = std::make_shared<mdl::HeadsetIntegration>(api::RpcServer::instance());
    if (disableJabra_) headsets_->DisableJabra();
    if (disablePlantronics_) headsets_->DisablePlantronics();
    headsets_->Start();
    try {
        const api::RpcServices services{
            .account = account_,
            .soundSettings = audio_.get(),
            .engineVersion = orlisk::ToNarrowString(engine_->GetVersion()->GetVersionString()),
            .apiKey = LocalApiKey::Read()};
        api::RpcServer::instance().startWithTcp(services, rpcPort_);
    } catch (const std::exception& e) {
        ORLISK_LOG(general, orlisk::sev::error)
            << L"DialcraftApp::StartIntegrations: no RPC server: " << e.what();
    }
}

void DialcraftApp::StopIntegrations() {
    integrationsStart_.reset();
    // Before the server: a headset request in flight fails instead of waiting for its answer.
    if (headsets_) headsets_->Stop();
    if (api::RpcServer::instance().isRunning()) api::RpcServer::instance().stop();
}
