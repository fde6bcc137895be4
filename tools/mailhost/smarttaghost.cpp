#include "smarttaghost.h"

#include <cstdio>
#include <stdexcept>

#include "addinregistry.h"
#include "platform/com/comerror.h"
#include "platform/com/comobject.h"
#include "platform/com/taskallocator.h"

namespace mailhost {

namespace {

constexpr wchar_t kHostName[] = L"Outlook";

using PropertyBag = com::ComObject<com::ISmartTagProperties>;

class RecognizerSite final : public com::ComObject<com::ISmartTagRecognizerSite> {
public:
    explicit RecognizerSite(std::vector<SmartTagHost::Tag>& tags) : tags_(tags) {}

    com::HRESULT GetNewPropertyBag(com::ISmartTagProperties** bag) override {
        if (!bag) return com::E_POINTER;
        *bag = new PropertyBag;
        (*bag)->AddRef();
        return com::S_OK;
    }
    com::HRESULT CommitSmartTag(const wchar_t* type, int start, int length,
                                com::ISmartTagProperties* bag) override {
        if (!type || !bag) return com::E_POINTER;
        tags_.push_back({type, start, length});
        return com::S_OK;
    }

private:
    std::vector<SmartTagHost::Tag>& tags_;
};

std::wstring TakeString(wchar_t* text) {
    std::wstring copy = text ? text : L"";
    com::CoTaskMemFree(text);
    return copy;
}

}  // namespace

SmartTagHost::SmartTagHost(const com::RegistryStore& registry) {
    Create(registry, "Recognizers", recognizers_);
    Create(registry, "Actions", actions_);
}

std::shared_ptr<LoadedAddin> SmartTagHost::LibraryOf(const com::RegistryStore& registry,
                                                     const std::string& clsid) {
    const std::string path = InprocServerOf(registry, clsid);
    if (path.empty()) throw std::runtime_error(clsid + ": no in-process server");
    for (const auto& library : libraries_)
        if (library->Library() == path) return library;
    return libraries_.emplace_back(std::make_shared<LoadedAddin>(path));
}

template <typename Interface>
void SmartTagHost::Create(const com::RegistryStore& registry, const std::string& kind,
                          std::vector<com::ComPtr<Interface>>& into) {
    for (const std::string& clsid : SmartTagClasses(registry, kind)) {
        try {
            into.push_back(
                LibraryOf(registry, clsid)->CreateObject<Interface>(com::GuidFromString(clsid)));
        } catch (const std::exception& error) {
            std::fprintf(stderr, "mailhost: smart-tag class %s not made: %s\n", clsid.c_str(),
                         error.what());
        }
    }
}

std::vector<SmartTagHost::Tag> SmartTagHost::Recognize(const std::wstring& text) {
    std::vector<Tag> tags;
    const com::ComPtr<RecognizerSite> site(new RecognizerSite(tags));
    for (const auto& recognizer : recognizers_)
        recognizer->Recognize(text.c_str(), 0, 0, site.Get());
    return tags;
}

com::HRESULT SmartTagHost::InvokeVerb(int verbId, const std::wstring& text) {
    for (const auto& action : actions_) {
        int types = 0;
        if (com::Failed(action->SmartTagCount(&types))) continue;
        for (int index = 0; index < types; ++index) {
            wchar_t* name = nullptr;
            if (com::Failed(action->SmartTagName(index, &name))) continue;
            const std::wstring type = TakeString(name);
            int verbs = 0;
            if (com::Failed(action->VerbCount(type.c_str(), &verbs)) || verbId < 1 ||
                verbId > verbs)
                continue;
            const com::ComPtr<PropertyBag> bag(new PropertyBag);
            return action->InvokeVerb(verbId, kHostName, nullptr, bag.Get(), text.c_str(),
                                      L"<xml/>");
        }
    }
    return com::E_INVALIDARG;
}

}  // namespace mailhost
