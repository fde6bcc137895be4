#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include "engine/core/ivcardcache.h"

namespace testsupport {

// A vCard cache in memory for tests of its users: cards and pictures keyed by id and version,
// history media by item id, with the number of reads and writes of cards and pictures so a
// test can tell a cache hit from a fetch. Lives on the test's thread.
class MemoryVcardCache final : public mdl::IVcardCache {
public:
    using Key = std::pair<std::wstring, std::wstring>;

    std::string GetVcard(const std::wstring& id, const std::wstring& version) override {
        ++vcardReads;
        return Find(vcards, {id, version});
    }
    void StoreVcard(const std::wstring& id, const std::wstring& version,
                    const std::string& vcard) override {
        vcards[{id, version}] = vcard;
    }
    std::string GetPhoto(const std::wstring& id, const std::wstring& version) override {
        ++photoReads;
        return Find(photos, {id, version});
    }
    void StorePhoto(const std::wstring& id, const std::wstring& version,
                    const std::string& photo) override {
        photos[{id, version}] = photo;
    }

    bool StoreVoicemail(std::int64_t itemId, const std::string& bytes) override {
        voicemails[itemId] = bytes;
        return true;
    }
    bool HasVoicemail(std::int64_t itemId) override { return voicemails.count(itemId) > 0; }
    std::wstring GetVoicemailPath(std::int64_t itemId) override {
        return L"/voicemail/" + std::to_wstring(itemId);
    }
    bool StoreFax(std::int64_t itemId, const std::string& bytes) override {
        faxes[itemId] = bytes;
        return true;
    }
    bool HasFax(std::int64_t itemId) override { return faxes.count(itemId) > 0; }
    std::wstring GetFaxPath(std::int64_t itemId) override {
        return L"/fax/" + std::to_wstring(itemId);
    }
    // Nothing here ages.
    void FlushExpiredCache() override {}
    void StartFlushTimer() override {}

    std::map<Key, std::string> vcards;
    std::map<Key, std::string> photos;
    std::map<std::int64_t, std::string> voicemails;
    std::map<std::int64_t, std::string> faxes;
    int vcardReads = 0;
    int photoReads = 0;

private:
    static std::string Find(const std::map<Key, std::string>& map, const Key& key) {
        const auto it = map.find(key);
        return it == map.end() ? std::string() : it->second;
    }
};

}  // namespace testsupport
