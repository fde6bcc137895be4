#pragma once

#include <memory>
#include <string>
#include <vector>

#include "loadedaddin.h"
#include "platform/com/comptr.h"
#include "platform/com/ismarttagaction.h"
#include "platform/com/ismarttagrecognizer.h"
#include "platform/com/registrystore.h"

namespace mailhost {

// The office's smart-tag machinery: the recognizers and actions the registry lists, made from
// their libraries at start, asked to mark a text and to run a verb on it as the office does
// when a user picks it from a tag's menu. Lives on the host's loop thread.
class SmartTagHost {
public:
    struct Tag {
        std::wstring type;
        int start;   // from 1, in characters
        int length;  // in characters
    };

    // Without a registry: no smart tags.
    SmartTagHost() = default;
    // A class that cannot be made is reported on standard error and left out.
    explicit SmartTagHost(const com::RegistryStore& registry);
    SmartTagHost(const SmartTagHost&) = delete;
    SmartTagHost& operator=(const SmartTagHost&) = delete;

    // What every recognizer commits for `text`, recognizer by recognizer.
    std::vector<Tag> Recognize(const std::wstring& text);
    // Runs verb `verbId` of the first action that offers it for one of its types, and answers
    // its result; E_INVALIDARG when no action offers it.
    com::HRESULT InvokeVerb(int verbId, const std::wstring& text);

private:
    std::shared_ptr<LoadedAddin> LibraryOf(const com::RegistryStore& registry,
                                           const std::string& clsid);
    template <typename Interface>
    void Create(const com::RegistryStore& registry, const std::string& kind,
                std::vector<com::ComPtr<Interface>>& into);

    // Declared first: the libraries are closed after every object made from them is gone.
    std::vector<std::shared_ptr<LoadedAddin>> libraries_;
    std::vector<com::ComPtr<com::ISmartTagRecognizer>> recognizers_;
    std::vector<com::ComPtr<com::ISmartTagAction>> actions_;
};

}  // namespace mailhost
