#include "mailapplication.h"

#include <set>
#include <stdexcept>
#include <vector>

#include "daslfilter.h"
#include "mailcontactitem.h"
#include "platform/com/ioutlookcontactitem.h"
#include "platform/com/taskallocator.h"

namespace mailhost {

namespace {

// The object-model property each DASL name of a contact search reads.
const std::map<std::wstring, std::wstring>& DaslProperties() {
    static const std::map<std::wstring, std::wstring> names = {
        {L"urn:schemas:contacts:givenname", L"FirstName"},
        {L"urn:schemas:contacts:cn", L"FullName"},
        {L"urn:schemas:contacts:sn", L"LastName"},
        {L"urn:schemas:contacts:fullname", L"FullName"},
        {L"urn:schemas:contacts:nickname", L"NickName"},
        {L"urn:schemas:contacts:o", L"CompanyName"},
        {L"urn:schemas:contacts:fileasid", L"FileAs"},
        {L"urn:schemas:contacts:officetelephonenumber", L"BusinessTelephoneNumber"},
        {L"urn:schemas:contacts:office2telephonenumber", L"Business2TelephoneNumber"},
        {L"http://schemas.microsoft.com/mapi/proptag/0x3a1a001f", L"PrimaryTelephoneNumber"},
        {L"http://schemas.microsoft.com/mapi/proptag/0x3a1c001f", L"MobileTelephoneNumber"},
        {L"urn:schemas:contacts:homephone", L"HomeTelephoneNumber"},
        {L"urn:schemas:contacts:homephone2", L"Home2TelephoneNumber"},
        {L"urn:schemas:contacts:othermobile", L"CarTelephoneNumber"},
        {L"urn:schemas:contacts:callbackphone", L"CallbackTelephoneNumber"},
        {L"urn:schemas:contacts:othertelephone", L"OtherTelephoneNumber"},
        {L"urn:schemas:contacts:organizationmainphone", L"CompanyMainTelephoneNumber"},
    };
    return names;
}

std::wstring Value(const MailItem& item, const std::wstring& name) {
    const auto found = item.properties.find(name);
    return found == item.properties.end() ? std::wstring() : found->second;
}

com::HRESULT CopyOut(const std::wstring& text, wchar_t** out) {
    if (!out) return com::E_POINTER;
    *out = nullptr;
    if (text.empty()) return com::S_OK;
    *out = com::AllocCoTaskMemString(text);
    return *out ? com::S_OK : com::E_OUTOFMEMORY;
}

template <typename Interface>
com::HRESULT HandOut(const com::ComPtr<Interface>& object, Interface** out) {
    if (!out) return com::E_POINTER;
    *out = object.Get();
    object->AddRef();
    return com::S_OK;
}

// A distribution list: an item that is no contact.
using OtherItem = com::ComObject<com::IUnknown>;

class Folder final : public com::ComObject<com::IOutlookFolder> {
public:
    com::HRESULT FolderPath(wchar_t** path) override {
        return CopyOut(MailStore::ContactsFolderPath(), path);
    }
};

class NameSpace final : public com::ComObject<com::IOutlookNameSpace> {
public:
    com::HRESULT GetDefaultFolder(int kind, com::IOutlookFolder** folder) override {
        if (kind != kContactsFolder) return com::E_INVALIDARG;
        return HandOut(com::ComPtr<com::IOutlookFolder>(new Folder), folder);
    }
};

class Results final : public com::ComObject<com::IOutlookResults> {
public:
    explicit Results(std::vector<com::ComPtr<com::IUnknown>> items) : items_(std::move(items)) {}
    com::HRESULT GetFirst(com::IUnknown** item) override {
        next_ = 0;
        return GetNext(item);
    }
    com::HRESULT GetNext(com::IUnknown** item) override {
        if (!item) return com::E_POINTER;
        *item = nullptr;
        if (next_ >= items_.size()) return com::S_OK;
        *item = items_[next_++].Get();
        (*item)->AddRef();
        return com::S_OK;
    }

private:
    std::vector<com::ComPtr<com::IUnknown>> items_;
    std::size_t next_ = 0;
};

class Search final : public com::ComObject<com::IOutlookSearch> {
public:
    Search(std::wstring tag, std::vector<com::ComPtr<com::IUnknown>> items)
        : tag_(std::move(tag)), items_(std::move(items)) {}
    com::HRESULT Tag(wchar_t** tag) override { return CopyOut(tag_, tag); }
    com::HRESULT Results(com::IOutlookResults** results) override {
        return HandOut(com::ComPtr<com::IOutlookResults>(new mailhost::Results(items_)), results);
    }

private:
    std::wstring tag_;
    std::vector<com::ComPtr<com::IUnknown>> items_;
};

struct Completion {
    MailApplication* application;
    std::uint64_t id;
};

}  // namespace

MailApplication::MailApplication(std::shared_ptr<const MailStore> store)
    : store_(std::move(store)) {}

MailApplication::~MailApplication() {
    for (auto& [id, running] : running_)
        if (running.source != 0) g_source_remove(running.source);
}

com::HRESULT MailApplication::GetNamespace(const wchar_t* type, com::IOutlookNameSpace** space) {
    if (!type) return com::E_POINTER;
    if (std::wstring_view(type) != L"MAPI") return com::E_INVALIDARG;
    return HandOut(com::ComPtr<com::IOutlookNameSpace>(new NameSpace), space);
}

com::HRESULT MailApplication::AdvancedSearch(const wchar_t* scope, const wchar_t* filter, bool,
                                             const wchar_t* tag, com::IOutlookSearch** search) {
    if (!scope || !filter) return com::E_POINTER;
    if (std::wstring_view(scope) != L"'" + MailStore::ContactsFolderPath() + L"'")
        return com::E_INVALIDARG;
    filters_.emplace_back(filter);
    std::vector<com::ComPtr<com::IUnknown>> found;
    try {
        const DaslFilter dasl(filter);
        for (const MailItem& item : store_->Items()) {
            const auto values = [&item](const std::wstring& property) {
                const auto name = DaslProperties().find(property);
                if (name != DaslProperties().end()) return Value(item, name->second);
                // A distribution list answers to its name under the name properties.
                return item.contact ? std::wstring() : Value(item, L"DLName");
            };
            if (!dasl.Matches(values)) continue;
            found.push_back(ItemOf(item));
        }
    } catch (const std::invalid_argument&) {
        return com::E_INVALIDARG;
    }
    const com::ComPtr<com::IOutlookSearch> started(new Search(tag ? tag : L"", std::move(found)));
    const std::uint64_t id = nextSearch_++;
    running_[id] = {started, 0};
    if (!held_) ScheduleCompletion(id);
    if (search) {
        *search = started.Get();
        started->AddRef();
    }
    return com::S_OK;
}

void MailApplication::ScheduleCompletion(std::uint64_t id) {
    running_[id].source = g_idle_add_full(
        G_PRIORITY_DEFAULT_IDLE, &MailApplication::Complete, new Completion{this, id},
        [](gpointer data) { delete static_cast<Completion*>(data); });
}

void MailApplication::HoldSearches(bool hold) {
    held_ = hold;
    if (hold) return;
    for (auto& [id, running] : running_)
        if (running.source == 0) ScheduleCompletion(id);
}

gboolean MailApplication::Complete(gpointer data) {
    const auto* completion = static_cast<Completion*>(data);
    MailApplication* self = completion->application;
    const auto found = self->running_.find(completion->id);
    if (found == self->running_.end()) return G_SOURCE_REMOVE;
    const com::ComPtr<com::IOutlookSearch> search = found->second.search;
    self->running_.erase(found);
    self->Raise(&com::IOutlookApplicationEvents::AdvancedSearchComplete, search.Get());
    return G_SOURCE_REMOVE;
}

void MailApplication::DeleteItem(const std::wstring& entryId) { deleted_->insert(entryId); }

std::vector<std::wstring> MailApplication::RunningSearches() const {
    std::vector<std::wstring> tags;
    for (const auto& [id, running] : running_) {
        wchar_t* raw = nullptr;
        running.search->Tag(&raw);
        tags.emplace_back(raw ? raw : L"");
        com::CoTaskMemFree(raw);
    }
    return tags;
}

bool MailApplication::StopSearch(const std::wstring& tag) {
    for (auto it = running_.begin(); it != running_.end(); ++it) {
        wchar_t* raw = nullptr;
        it->second.search->Tag(&raw);
        const std::wstring searchTag = raw ? raw : L"";
        com::CoTaskMemFree(raw);
        if (searchTag != tag) continue;
        const com::ComPtr<com::IOutlookSearch> search = it->second.search;
        if (it->second.source != 0) g_source_remove(it->second.source);
        running_.erase(it);
        Raise(&com::IOutlookApplicationEvents::AdvancedSearchStopped, search.Get());
        return true;
    }
    return false;
}

template <typename Event>
void MailApplication::Raise(Event event, com::IOutlookSearch* search) {
    // A listener may leave while it hears the event.
    const auto sinks = sinks_;
    for (const auto& [cookie, sink] : sinks) (sink.Get()->*event)(search);
}

com::ComPtr<com::IUnknown> MailApplication::ItemOf(const MailItem& item) const {
    if (item.contact) {
        return com::ComPtr<com::IUnknown>(
            static_cast<com::IOutlookContactItem*>(new MailContactItem(item, deleted_)));
    }
    return com::ComPtr<com::IUnknown>(new OtherItem);
}

std::optional<com::ComPtr<com::IUnknown>> MailApplication::FindItem(
    const std::wstring& name) const {
    for (const MailItem& item : store_->Items()) {
        if (Value(item, item.contact ? L"FullName" : L"DLName") == name) return ItemOf(item);
    }
    return std::nullopt;
}

com::HRESULT MailApplication::GetExplorers(com::IOutlookExplorers** explorers) {
    return HandOut(com::ComPtr<com::IOutlookExplorers>(explorers_.Get()), explorers);
}

com::HRESULT MailApplication::GetInspectors(com::IOutlookInspectors** inspectors) {
    return HandOut(com::ComPtr<com::IOutlookInspectors>(inspectors_.Get()), inspectors);
}

com::HRESULT MailApplication::Advise(com::IOutlookApplicationEvents* sink, std::uint32_t* cookie) {
    if (!sink || !cookie) return com::E_POINTER;
    for (const auto& [existing, listener] : sinks_)
        if (listener.Get() == sink) return com::E_FAIL;
    *cookie = nextCookie_++;
    sinks_[*cookie] = com::ComPtr<com::IOutlookApplicationEvents>(sink);
    return com::S_OK;
}

com::HRESULT MailApplication::Unadvise(std::uint32_t cookie) {
    return sinks_.erase(cookie) ? com::S_OK : com::E_INVALIDARG;
}

}  // namespace mailhost
