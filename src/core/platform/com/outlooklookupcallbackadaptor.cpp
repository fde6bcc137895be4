/*
 * Receives a search's answer from the bus and hands it to the program's callback, whose HRESULT
 * becomes the reply. Contacts are converted to a task-allocated array that lasts only for the
 * call.
 */
#include "platform/com/outlooklookupcallbackadaptor.h"

#include "orliskutils/textconversion.h"
#include "platform/com/buswire.h"

namespace com {

OutlookLookupCallbackAdaptor::OutlookLookupCallbackAdaptor(sdbus::IConnection& connection,
                                                           const std::string& objectPath,
                                                           ComPtr<IOutlookLookupCallback> callback)
    : callback_(std::move(callback)), object_(sdbus::createObject(connection, objectPath)) {
    object_->registerMethod("LookupSuccess")
        .onInterface(wire::kLookupCallbackInterface)
        .withInputParamNames("guid", "res_len", "total_len", "res")
        .withOutputParamNames("hr")
        .implementedAs([this](const std::string& guid, std::uint32_t resLen, std::uint32_t totalLen,
                              const std::vector<wire::Contact>& res) -> std::int32_t {
            // The count comes from the peer: only the contacts that arrived are passed on.
            const auto count = std::min<std::size_t>(resLen, res.size());
            // If resLen is 5 but 3 contacts arrived, 3 are passed on; if resLen is 2, only the
            // first 2 are. totalLen goes through unchanged.
            const std::vector<wire::Contact> received(res.begin(), res.begin() + count);
            auto* contacts = wire::ToTaskArray<OutlookContact>(
                received,
                [](OutlookContact& to, const wire::Contact& from) {
                    return wire::FromWire(from, to);
                },
                [](OutlookContact& contact) { wire::FreeFields(contact); });
            // A null array is a failure only when there were contacts to convert; an empty result
            // still reaches the callback.
            if (!contacts && count > 0) return E_OUTOFMEMORY;
            const HRESULT hr =
                callback_->LookupSuccess(orlisk::Utf8ToWideString(guid).c_str(),
                                         static_cast<std::uint32_t>(count), totalLen, contacts);
            // Frees the fields of each contact before the array that holds them, since the reverse
            // order would read freed memory. The result waits in hr so that this cleanup runs
            // first.
            for (std::size_t i = 0; i < count; ++i) wire::FreeFields(contacts[i]);
            CoTaskMemFree(contacts);
            return hr;
        });
    object_->registerMethod("LookupFailure")
        .onInterface(wire::kLookupCallbackInterface)
        .withInputParamNames("guid", "hr")
        .withOutputParamNames("hr")
        .implementedAs([this](const std::string& guid, std::int32_t failure) -> std::int32_t {
            // The incoming hr is the search's failure code; the returned one is the callback's own
            // result.
            return callback_->LookupFailure(orlisk::Utf8ToWideString(guid).c_str(), failure);
        });
    object_->finishRegistration();
}

}  // namespace com
