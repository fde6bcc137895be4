#pragma once

#include <cstdint>
#include <map>
#include <string>

#include "engine/core/ivcardcache.h"

namespace testsupport {

// A vCard cache in memory for tests of its users: cards and pictures keyed by id and version,
// history media by item id, with the number of reads and writes of cards and pictures so a
// test can tell a cache hit from a fetch. Lives on the test's thread.
class MemoryVcardCache final : public mdl::IVcardCache {
public:
    // Entries by id and version, and how often they were read.
    struct Shelf : std::map<std::pair<std::wstring, std::wstring>, std::string> {
        int reads = 0;
        std::string Get(const std::wstring& id, const std::wstring& version) {
            ++reads;
            const auto it = find({id, version});
            return it == end() ? std::string() : it->second;
        }
    };

    std::string GetVcard(const std::wstring& id, const std::wstring& version) override {
        return vcards.Get(id, version);
    }
    void StoreVcard(const std::wstring& id, const std::wstring& version,
                    const std::string& vcard) override {
        vcards[{id, version}] = vcard;
    }
    std::string GetPhoto(const std::wstring& id, const std::wstring& version) override {
        return photos.Get(id, version);
    }
    void StorePhoto(const std::wstring& id, const std::wstring& version,
                    const std::string& photo) override {
        photos[{id, version}] = photo;
    }

    bool StoreVoicemail(std::int64_t id, const std::string& bytes) override {
        return Store(voicemails, id, bytes);
    }
    bool HasVoicemail(std::int64_t id) override { return voicemails.count(id) > 0; }
    std::wstring GetVoicemailPath(std::int64_t id) override { return Path(L"voicemail", id); }
    bool StoreFax(std::int64_t id, const std::string& bytes) override {
        return Store(faxes, id, bytes);
    }
    bool HasFax(std::int64_t id) override { return faxes.count(id) > 0; }
    std::wstring GetFaxPath(std::int64_t id) override { return Path(L"fax", id); }
    // Nothing here ages.
    void FlushExpiredCache() override {}
    void StartFlushTimer() override {}

    Shelf vcards;
    Shelf photos;
    std::map<std::int64_t, std::string> voicemails;
    std::map<std::int64_t, std::string> faxes;

private:
    static bool Store(std::map<std::int64_t, std::string>& files, std::int64_t id,
                      const std::string& bytes) {
        files[id] = bytes;
        return true;
    }
    static std::wstring Path(const std::wstring& kind, std::int64_t id) {
        return L"/" + kind + L"/" + std::to_wstring(id);
    }
};

}  // namespace testsupport
