#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>

#include "mailstore.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/ioutlookcontactitem.h"
#include "platform/com/ioutlookitemsource.h"

namespace mailhost {

// A contact of the store as the object model hands it out. Once its entry id is in `deleted`
// it no longer reads; an edit in its window tells the listeners. Lives on the host's loop
// thread.
class MailContactItem final
    : public com::ComObject<com::IOutlookContactItem, com::IOutlookItemSource> {
public:
    MailContactItem(MailItem item, std::shared_ptr<const std::set<std::wstring>> deleted);

    com::HRESULT GetProperty(const wchar_t* name, wchar_t** value) override;
    com::HRESULT Advise(com::IOutlookItemEvents* sink, std::uint32_t* cookie) override;
    com::HRESULT Unadvise(std::uint32_t cookie) override;

    // The user edits a property; the listeners hear its name.
    void SetProperty(const std::wstring& name, const std::wstring& value);

private:
    std::wstring Value(const std::wstring& name) const;

    MailItem item_;
    std::shared_ptr<const std::set<std::wstring>> deleted_;
    std::map<std::uint32_t, com::ComPtr<com::IOutlookItemEvents>> sinks_;
    std::uint32_t nextCookie_ = 1;
};

}  // namespace mailhost
