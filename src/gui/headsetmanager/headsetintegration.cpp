#include "headsetmanager/headsetintegration.h"

#include <algorithm>
#include <cctype>
#include <exception>

#include "headsetmanager/headsetconnector.h"
#include "headsetmanager/headsetidentity.h"
#include "headsetmanager/headsetlog.h"
#include "headsetmanager/jabra/jabraconnector.h"
#include "headsetmanager/plantronics/plantronicsconnector.h"
#include "orliskutils/logstatement.h"
#include "rpc/server/enginehandler.h"

namespace mdl {

namespace {

std::string Upper(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : static_cast<char>(c);
    });
    return text;
}

bool IsOwnVendor(api::EngineHandler& handler) {
    return handler.getVendorId() == api::EngineHandler::kOwnVendorId;
}

}  // namespace

HeadsetIntegration::HeadsetIntegration(api::RpcServer& server) : server_(server) {}

HeadsetIntegration::~HeadsetIntegration() {
    Stop();
    handlerStartedConnection_.reset();
    connectors_.clear();
}

void HeadsetIntegration::Start() {
    try {
        started_ = true;
        ORLISK_LOG(HeadsetLog(), orlisk::sev::debug) << "Starting HeadsetIntegration.";
        if (connectors_.empty()) CreateConnectors();
    } catch (const std::exception& e) {
        ORLISK_LOG(HeadsetLog(), orlisk::sev::error)
            << "Error when starting HeadsetIntegration: " << e.what();
    }
}

void HeadsetIntegration::CreateConnectors() {
    if (!plantronicsDisabled_)
        connectors_.push_back(std::make_unique<plantronics::PlantronicsConnector>(server_));
    if (!jabraDisabled_) connectors_.push_back(std::make_unique<jabra::JabraConnector>(server_));
    handlerStartedConnection_ = server_.connectHandlerStarted(
        [this](api::EngineHandler* handler) { OnHandlerStarted(*handler); });
}

void HeadsetIntegration::Stop() {
    if (!started_) return;
    ORLISK_LOG(HeadsetLog(), orlisk::sev::error) << "Stopping HeadsetIntegration";
    for (auto& connector : connectors_) connector->Stop();
    connectors_.clear();
    started_ = false;
}

void HeadsetIntegration::DisableJabra() {
    ORLISK_LOG(HeadsetLog(), orlisk::sev::debug) << "Jabra built-in support disabled";
    jabraDisabled_ = true;
    SwitchOffBuiltIn(headset::kJabraClientId);
}

void HeadsetIntegration::DisablePlantronics() {
    ORLISK_LOG(HeadsetLog(), orlisk::sev::debug) << "Plantronics built-in support disabled";
    plantronicsDisabled_ = true;
    SwitchOffBuiltIn(headset::kPlantronicsClientId);
}

bool HeadsetIntegration::Matches(api::EngineHandler& handler, const std::string& word) {
    const std::string upperWord = Upper(word);
    return Upper(handler.getVendorId()).find(upperWord) != std::string::npos ||
           Upper(handler.getClientId()).find(upperWord) != std::string::npos;
}

void HeadsetIntegration::SwitchOffBuiltIn(const std::string& clientId) {
    server_.forEachHandler([&](api::EngineHandler& handler) {
        if (IsOwnVendor(handler) && handler.getClientId() == clientId) handler.setEnabled(false);
    });
}

bool HeadsetIntegration::OutsideClientConnected(const std::string& word) {
    bool found = false;
    server_.forEachHandler([&](api::EngineHandler& handler) {
        if (handler.getClientType() == headset::kClientType && !IsOwnVendor(handler) &&
            Matches(handler, word))
            found = true;
    });
    return found;
}

void HeadsetIntegration::OnHandlerStarted(api::EngineHandler& handler) {
    if (handler.getClientType() != headset::kClientType) return;
    const std::string clientId = handler.getClientId();
    const std::pair<const char*, const char*> vendors[] = {
        {headset::kPlantronicsClientId, headset::kPlantronicsWord},
        {headset::kJabraClientId, headset::kJabraWord}};
    if (!IsOwnVendor(handler)) {
        for (const auto& [builtInId, word] : vendors) {
            if (clientId != builtInId && Matches(handler, word)) SwitchOffBuiltIn(builtInId);
        }
        return;
    }
    for (const auto& [builtInId, word] : vendors) {
        if (clientId == builtInId && OutsideClientConnected(word)) handler.setEnabled(false);
    }
}

}  // namespace mdl
