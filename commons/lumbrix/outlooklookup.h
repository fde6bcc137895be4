#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include <glib.h>

#include "lumbrix/contactrecord.h"
#include "lumbrix/lumbrixmodule.h"
#include "platform/com/comobject.h"
#include "platform/com/comptr.h"
#include "platform/com/iobjecttable.h"
#include "platform/com/ioutlookapplication.h"
#include "platform/com/ioutlooklookup.h"
#include "platform/com/ioutlookresults.h"

namespace lumbrix {

// The program's search of the mail client's contacts: each request starts an advanced search
// of the default contacts folder and is answered, once, when the mail client reports the
// search's end: the contacts found (at most the request's cap, all of them counted), or a
// failure (E_ABORT when the search was stopped). A completed search's results are read a slice
// at a time on the loop's idle turns, so calls from the program (a cancel above all) are served
// meanwhile however many contacts the search found; a request cancelled before its answer is
// read is never answered. Published in the object table while the add-in is connected. Lives on
// the mail client's loop (the default GLib context); no locks.
class OutlookLookup final
    : public com::ComObject<com::IOutlookLookup, com::IOutlookApplicationEvents> {
public:
    void SetApplication(com::IOutlookApplication* application);
    // Publishes the object and listens to the application's search events. Raises
    // com::_com_error.
    void Register(com::IObjectTable& table);
    // Drops the requests not answered yet. Raises com::_com_error when the publication cannot be
    // revoked.
    void Unregister();

    com::HRESULT LookupContact(const wchar_t* query, std::uint32_t max_len,
                               com::IOutlookLookupCallback* callback, wchar_t** guid) override;
    com::HRESULT CancelLookup(const wchar_t* guid) override;

    com::HRESULT AdvancedSearchComplete(com::IOutlookSearch* search) override;
    com::HRESULT AdvancedSearchStopped(com::IOutlookSearch* search) override;

private:
    struct PendingLookup {
        com::ComPtr<com::IOutlookLookupCallback> callback;
        std::uint32_t maxLen = 0;
        // Once the search has completed: its results, read so far.
        com::ComPtr<com::IOutlookResults> results;
        bool started = false;
        std::vector<ContactRecord> records;
        std::uint32_t total = 0;
    };
    struct Reading;

    std::wstring StartSearch(const wchar_t* query);
    // The search's tag; false when it has none.
    static bool TagOf(com::IOutlookSearch* search, std::wstring& tag);
    // Removes and returns the request's entry; none when the tag is not pending.
    bool TakePending(const std::wstring& tag, PendingLookup& pending);
    static gboolean ReadSlice(gpointer data);
    // Reads the next slice of the request's results; true when all have been read.
    static bool ReadSome(PendingLookup& pending);
    void Answer(const std::wstring& tag, PendingLookup& pending);

    com::ComPtr<com::IOutlookApplication> application_;
    com::IObjectTable* table_ = nullptr;
    std::uint32_t registration_ = 0;
    std::uint32_t sinkCookie_ = 0;
    bool sinkConnected_ = false;
    std::map<std::wstring, PendingLookup> pending_;
    LumbrixModule::ObjectLock lock_;
};

}  // namespace lumbrix
