#pragma once

#include <glib.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "mailexplorers.h"
#include "mailinspectors.h"
#include "mailstore.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/ioutlookapplication.h"

namespace mailhost {

// The mail client's application object: its store's contacts folder and advanced searches
// over it. A search takes its results when it starts and completes on a later turn of the
// default GLib context, unless it is stopped first; either way the listeners hear of it.
// Lives on that context's thread.
class MailApplication final : public com::ComObject<com::IOutlookApplication> {
public:
    explicit MailApplication(std::shared_ptr<const MailStore> store);
    ~MailApplication() override;

    com::HRESULT GetNamespace(const wchar_t* type, com::IOutlookNameSpace** space) override;
    com::HRESULT AdvancedSearch(const wchar_t* scope, const wchar_t* filter, bool subfolders,
                                const wchar_t* tag, com::IOutlookSearch** search) override;
    com::HRESULT GetExplorers(com::IOutlookExplorers** explorers) override;
    com::HRESULT GetInspectors(com::IOutlookInspectors** inspectors) override;
    com::HRESULT Advise(com::IOutlookApplicationEvents* sink, std::uint32_t* cookie) override;
    com::HRESULT Unadvise(std::uint32_t cookie) override;

    MailExplorers& Explorers() { return *explorers_.Get(); }
    MailInspectors& Inspectors() { return *inspectors_.Get(); }
    // The store's contact with that full name, or distribution list with that name.
    std::optional<com::ComPtr<com::IUnknown>> FindItem(const std::wstring& name) const;
    // The tags of the searches that run now, oldest first.
    std::vector<std::wstring> RunningSearches() const;
    // The filter of every search started so far, oldest first.
    const std::vector<std::wstring>& SearchFilters() const { return filters_; }
    // Stops the running search with that tag; false when none runs.
    bool StopSearch(const std::wstring& tag);
    // While held, searches keep running; releasing lets them complete on later turns.
    void HoldSearches(bool hold);
    // The contact with that entry id leaves the store: items found before no longer read.
    void DeleteItem(const std::wstring& entryId);

private:
    struct Running {
        com::ComPtr<com::IOutlookSearch> search;
        guint source = 0;
    };
    com::ComPtr<com::IUnknown> ItemOf(const MailItem& item) const;
    static gboolean Complete(gpointer data);
    void ScheduleCompletion(std::uint64_t id);
    template <typename Event>
    void Raise(Event event, com::IOutlookSearch* search);

    std::shared_ptr<const MailStore> store_;
    com::ComPtr<MailExplorers> explorers_{new MailExplorers};
    com::ComPtr<MailInspectors> inspectors_{new MailInspectors};
    std::map<std::uint32_t, com::ComPtr<com::IOutlookApplicationEvents>> sinks_;
    std::uint32_t nextCookie_ = 1;
    std::map<std::uint64_t, Running> running_;
    std::uint64_t nextSearch_ = 1;
    std::vector<std::wstring> filters_;
    bool held_ = false;
    std::shared_ptr<std::set<std::wstring>> deleted_ = std::make_shared<std::set<std::wstring>>();
};

}  // namespace mailhost
