#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "engine/core/isettingsmanager.h"
#include "engine/core/ivcardcache.h"

namespace mdl {

class AsyncExec;
class IUserAccount;
class UserAccountEvent;

// The account's vCard, photo and history media cache on disk: one private folder (0700, files
// 0600) per user name below `root`. File names are made from the hex of the contact id's UTF-8
// and the decimal item id, and the user folder's name is the hex of the user name, so no id or
// name from the server can reach outside the folder. Contacts are served from memory first.
// Files are written beside their place and renamed into it, so a reader never sees half a file.
// Owned by the account; GUI thread only.
class VcardCache final : public IVcardCache {
public:
    // Files older than this go at the sweep.
    static constexpr auto kMaxAge = std::chrono::hours(14 * 24);
    static constexpr int kSweepIntervalMs = 3'600'000;

    VcardCache(IUserAccount& account, std::filesystem::path root);
    // Deletes the media files this object wrote; contact files stay.
    ~VcardCache() override;
    VcardCache(const VcardCache&) = delete;
    VcardCache& operator=(const VcardCache&) = delete;

    std::string GetVcard(const std::wstring& id, const std::wstring& version) override;
    void StoreVcard(const std::wstring& id, const std::wstring& version,
                    const std::string& vcard) override;
    std::string GetPhoto(const std::wstring& id, const std::wstring& version) override;
    void StorePhoto(const std::wstring& id, const std::wstring& version,
                    const std::string& photo) override;

    bool StoreVoicemail(std::int64_t itemId, const std::string& bytes) override;
    bool HasVoicemail(std::int64_t itemId) override;
    std::wstring GetVoicemailPath(std::int64_t itemId) override;
    bool StoreFax(std::int64_t itemId, const std::string& bytes) override;
    bool HasFax(std::int64_t itemId) override;
    std::wstring GetFaxPath(std::int64_t itemId) override;
    bool StoreVoicemailFile(std::int64_t itemId, const std::filesystem::path& download) override;
    bool StoreFaxFile(std::int64_t itemId, const std::filesystem::path& download) override;

    void FlushExpiredCache() override;
    void StartFlushTimer() override;

    // The account's events: the configuration makes the folder, going idle forgets the contacts.
    void OnAccountEvent(const std::shared_ptr<UserAccountEvent>& event);

    // The path and query of an http(s) address with a lower-case host, else the whole text:
    // the same document reached through another server node is the same version.
    static std::wstring NormalizeVersion(const std::wstring& version);
    // The current user's folder; empty while no user name is set.
    std::filesystem::path GetFolder() const;

private:
    struct Entry {
        std::wstring vcardVersion;
        std::string vcard;
        std::wstring photoVersion;
        std::string photo;
    };

    bool ReadVcardCacheFile(const std::wstring& id, const std::wstring& version);
    bool ReadPhotoCacheFile(const std::wstring& id, const std::wstring& version);
    void OnServerChanged();
    // Creates the user folder (and `root`) private to the user; false when it cannot.
    bool EnsureFolder() const;
    std::filesystem::path ContactFile(const std::wstring& id, const char* suffix) const;
    std::filesystem::path MediaFile(std::int64_t itemId, const char* suffix) const;
    bool StoreMedia(const std::filesystem::path& file, const std::string& bytes);
    bool PlaceMedia(const std::filesystem::path& file, const std::filesystem::path& download);
    // The contact id a contact file belongs to; nothing for any other file.
    static std::optional<std::wstring> ContactOfFile(const std::string& name);
    static bool IsMediaFile(const std::string& name);

    IUserAccount& account_;
    const std::filesystem::path root_;
    std::unordered_map<std::wstring, Entry> entries_;
    std::set<std::filesystem::path> media_;
    std::vector<ISettingsManager::Connection> serverWatch_;
    std::unique_ptr<AsyncExec> sweepTimer_;
};

}  // namespace mdl
