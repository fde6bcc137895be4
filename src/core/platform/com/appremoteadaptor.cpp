#include "platform/com/appremoteadaptor.h"

#include "orliskutils/textconversion.h"
#include "platform/com/buswire.h"
#include "platform/com/taskallocator.h"

namespace com {

namespace {

std::wstring FromUtf8(const std::string& text) { return orlisk::Utf8ToWideString(text); }

}  // namespace

AppRemoteAdaptor::AppRemoteAdaptor(sdbus::IConnection& connection, const std::string& objectPath,
                                   const ComPtr<IUnknown>& object)
    : object_(sdbus::createObject(connection, objectPath)) {
    object.As(&remote_);
    object.As(&resources_);
    if (remote_) RegisterAppRemote();
    if (resources_) RegisterResources();
    object_->finishRegistration();
}

void AppRemoteAdaptor::RegisterAppRemote() {
    object_->registerMethod("GetStatus")
        .onInterface(wire::kAppRemoteInterface)
        .withOutputParamNames("hr", "status")
        .implementedAs([this]() {
            tagStatus status = SignedOut;
            const HRESULT hr = remote_->GetStatus(&status);
            return std::tuple<std::int32_t, std::int16_t>(hr, status);
        });
    object_->registerMethod("PlaceCall")
        .onInterface(wire::kAppRemoteInterface)
        .withInputParamNames("number")
        .withOutputParamNames("hr")
        .implementedAs([this](const std::string& number) -> std::int32_t {
            return remote_->PlaceCall(FromUtf8(number).c_str());
        });
    object_->registerMethod("PlaceCallUsingAnswerPlace")
        .onInterface(wire::kAppRemoteInterface)
        .withInputParamNames("number", "label")
        .withOutputParamNames("hr")
        .implementedAs([this](const std::string& number, const std::string& label) -> std::int32_t {
            return remote_->PlaceCallUsingAnswerPlace(FromUtf8(number).c_str(),
                                                      FromUtf8(label).c_str());
        });
    object_->registerMethod("GetAnswerPlaces")
        .onInterface(wire::kAppRemoteInterface)
        .withOutputParamNames("hr", "ap")
        .implementedAs([this]() {
            int len = 0;
            OutlookAnswerPlace* ap = nullptr;
            const HRESULT hr = remote_->GetAnswerPlaces(&len, &ap);
            std::vector<wire::AnswerPlace> places;
            if (Succeeded(hr) && ap) {
                for (int i = 0; i < len; ++i) {
                    places.emplace_back(wire::ToWire(ap[i].type), wire::ToWire(ap[i].label),
                                        wire::ToWire(ap[i].uri));
                    CoTaskMemFree(ap[i].type);
                    CoTaskMemFree(ap[i].label);
                    CoTaskMemFree(ap[i].uri);
                }
            }
            CoTaskMemFree(ap);
            return std::tuple<std::int32_t, std::vector<wire::AnswerPlace>>(hr, places);
        });
}

void AppRemoteAdaptor::RegisterResources() {
    object_->registerMethod("GetStringResources")
        .onInterface(wire::kResourcesInterface)
        .withOutputParamNames("hr", "resources")
        .implementedAs([this]() {
            int count = 0;
            OutlookStringResource* resources = nullptr;
            const HRESULT hr = resources_->GetStringResources(&count, &resources);
            std::vector<wire::StringResource> texts;
            if (Succeeded(hr) && resources) {
                for (int i = 0; i < count; ++i) {
                    texts.emplace_back(resources[i].id, wire::ToWire(resources[i].text));
                    CoTaskMemFree(resources[i].text);
                }
            }
            CoTaskMemFree(resources);
            return std::tuple<std::int32_t, std::vector<wire::StringResource>>(hr, texts);
        });
}

}  // namespace com
