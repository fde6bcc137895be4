#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace mdl {

// The account's cache of contacts' vCards and photos and of history media files, kept on disk in
// the user's cache folder so that they are fetched from the server only when they changed. A
// vCard or photo is stored with its version (the address it was fetched from) and served only
// for that version. Voicemail, recording and fax files are named after the history item's id
// and live as long as the cache that wrote them. GUI thread only.
class IVcardCache {
public:
    virtual ~IVcardCache() = default;

    // The cached vCard of `id` for `version`; "" when there is none for that version.
    virtual std::string GetVcard(const std::wstring& id, const std::wstring& version) = 0;
    virtual void StoreVcard(const std::wstring& id, const std::wstring& version,
                            const std::string& vcard) = 0;
    // The cached photo bytes of `id` for `version`; "" when there are none for that version.
    virtual std::string GetPhoto(const std::wstring& id, const std::wstring& version) = 0;
    virtual void StorePhoto(const std::wstring& id, const std::wstring& version,
                            const std::string& photo) = 0;

    // False when the file could not be written.
    virtual bool StoreVoicemail(std::int64_t itemId, const std::string& bytes) = 0;
    // False also when the file system cannot tell.
    virtual bool HasVoicemail(std::int64_t itemId) = 0;
    // Where the item's voicemail file is or would be.
    virtual std::wstring GetVoicemailPath(std::int64_t itemId) = 0;
    virtual bool StoreFax(std::int64_t itemId, const std::string& bytes) = 0;
    virtual bool HasFax(std::int64_t itemId) = 0;
    virtual std::wstring GetFaxPath(std::int64_t itemId) = 0;

    // Moves `download`, a finished file beside the item's media file, into place as that file,
    // so that large media never pass through memory; false when it cannot. The download is gone
    // afterwards either way. A cache that keeps no folder of its own stores the bytes instead.
    virtual bool StoreVoicemailFile(std::int64_t itemId, const std::filesystem::path& download) {
        return StoreVoicemail(itemId, TakeFile(download));
    }
    virtual bool StoreFaxFile(std::int64_t itemId, const std::filesystem::path& download) {
        return StoreFax(itemId, TakeFile(download));
    }

    // Deletes cache files older than 14 days.
    virtual void FlushExpiredCache() = 0;
    // Sweeps once an hour from now on; a second call does nothing.
    virtual void StartFlushTimer() = 0;

protected:
    // The file's bytes; the file is removed.
    static std::string TakeFile(const std::filesystem::path& file) {
        std::string bytes;
        {
            std::ifstream in(file, std::ios::binary);
            bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        std::error_code ignored;
        std::filesystem::remove(file, ignored);
        return bytes;
    }
};

}  // namespace mdl
