#include "engine/history/vcardcache.h"

#include <fstream>
#include <iterator>
#include <regex>
#include <string_view>

#include "engine/core/iuseraccount.h"
#include "engine/core/useraccountevent.h"
#include "engine/history/partfile.h"
#include "orliskutils/logchannel.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/asyncexec.h"

namespace mdl {

namespace fs = std::filesystem;

namespace {

orlisk::LogChannel g_channel(L"vcardcache");

constexpr char kVcardSuffix[] = "_vcard";
constexpr char kImageSuffix[] = "_image";
constexpr char kJpegSuffix[] = ".jpg";
constexpr char kVoicemailSuffix[] = "_voicemail.wav";
constexpr char kFaxSuffix[] = "_fax.pdf";

std::string Hex(std::string_view bytes) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string hex;
    hex.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        hex += kDigits[c >> 4];
        hex += kDigits[c & 0xf];
    }
    return hex;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// The bytes of a name Hex made; nothing for any other text.
std::optional<std::string> Unhex(std::string_view hex) {
    if (hex.empty() || hex.size() % 2 != 0) return std::nullopt;
    std::string bytes;
    for (std::size_t i = 0; i < hex.size(); i += 2) {
        const int high = HexDigit(hex[i]), low = HexDigit(hex[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes += static_cast<char>(high << 4 | low);
    }
    return bytes;
}

std::optional<std::string> ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The file's version line and what follows it; nothing when the file holds no line break.
std::optional<std::pair<std::string, std::string>> ReadVersionedFile(const fs::path& file) {
    const auto text = ReadFile(file);
    if (!text) return std::nullopt;
    const std::size_t lineEnd = text->find('\n');
    if (lineEnd == std::string::npos) return std::nullopt;
    return std::make_pair(text->substr(0, lineEnd), text->substr(lineEnd + 1));
}

bool WriteFile(const fs::path& file, std::string_view head, std::string_view body) {
    PartFile part(file.parent_path());
    return part.Write(head) && part.Write(body) && part.MoveTo(file);
}

// A private folder: created when missing, 0700, and never a link planted in its place.
bool MakePrivateFolder(const fs::path& folder) {
    std::error_code error;
    fs::create_directories(folder, error);
    if (error || !fs::is_directory(fs::symlink_status(folder, error))) return false;
    fs::permissions(folder, fs::perms::owner_all, error);
    return !error;
}

bool Exists(const fs::path& file) {
    std::error_code error;
    return !file.empty() && fs::exists(file, error);
}

}  // namespace

VcardCache::VcardCache(IUserAccount& account, fs::path root)
    : account_(account), root_(std::move(root)) {
    ISettingsManager& settings = *account_.GetSettingsManager();
    for (const wchar_t* key : {L"/server/address", L"/server/user-name"}) {
        serverWatch_.push_back(settings.ConnectSettingChanged(key, [this] { OnServerChanged(); }));
    }
}

VcardCache::~VcardCache() {
    sweepTimer_.reset();
    for (const auto& file : media_) {
        std::error_code ignored;
        fs::remove(file, ignored);
    }
}

std::wstring VcardCache::NormalizeVersion(const std::wstring& version) {
    static const std::wregex address(LR"(^(http|https)://([()a-z|0-9\-_.]+[:]?[0-9]*)(/?.*))");
    std::wsmatch match;
    if (std::regex_search(version, match, address) && match[3].length() > 0) return match[3];
    return version;
}

fs::path VcardCache::GetFolder() const {
    const std::wstring user = account_.GetSettingsManager()->GetString(L"/server/user-name", L"");
    if (user.empty()) return {};
    return root_ / Hex(orlisk::ToNarrowString(user));
}

bool VcardCache::EnsureFolder() const {
    const fs::path folder = GetFolder();
    return !folder.empty() && MakePrivateFolder(root_) && MakePrivateFolder(folder);
}

fs::path VcardCache::ContactFile(const std::wstring& id, const char* suffix) const {
    const fs::path folder = GetFolder();
    if (folder.empty()) return {};
    return folder / (Hex(orlisk::ToNarrowString(id)) + suffix);
}

fs::path VcardCache::MediaFile(std::int64_t itemId, const char* suffix) const {
    const fs::path folder = GetFolder();
    if (folder.empty()) return {};
    return folder / (std::to_string(itemId) + suffix);
}

std::string VcardCache::GetVcard(const std::wstring& id, const std::wstring& version) {
    const std::wstring normalized = NormalizeVersion(version);
    auto entry = entries_.find(id);
    if (entry == entries_.end() || entry->second.vcardVersion != normalized) {
        if (!ReadVcardCacheFile(id, normalized)) return {};
        entry = entries_.find(id);
    }
    return entry->second.vcard;
}

std::string VcardCache::GetPhoto(const std::wstring& id, const std::wstring& version) {
    const std::wstring normalized = NormalizeVersion(version);
    auto entry = entries_.find(id);
    if (entry == entries_.end() || entry->second.photoVersion != normalized) {
        if (!ReadPhotoCacheFile(id, normalized)) return {};
        entry = entries_.find(id);
    }
    return entry->second.photo;
}

bool VcardCache::ReadVcardCacheFile(const std::wstring& id, const std::wstring& version) {
    const fs::path file = ContactFile(id, kVcardSuffix);
    if (!Exists(file)) {
        ORLISK_LOG(g_channel, orlisk::sev::debug) << "Did not find cached vCard for " << id;
        return false;
    }
    const auto content = ReadVersionedFile(file);
    const std::string wanted = orlisk::ToNarrowString(version);
    if (!content || content->first != wanted) {
        ORLISK_LOG(g_channel, orlisk::sev::debug)
            << "Did not find matching vCard for " << id << " with URL " << version
            << ". Cached url is " << orlisk::Utf8ToWideString(content ? content->first : "");
        return false;
    }
    ORLISK_LOG(g_channel, orlisk::sev::debug)
        << "Found matching vCard for " << id << " with URL " << version;
    if (content->second.empty()) return false;
    Entry& entry = entries_[id];
    entry.vcardVersion = version;
    entry.vcard = content->second;
    return true;
}

bool VcardCache::ReadPhotoCacheFile(const std::wstring& id, const std::wstring& version) {
    const auto content = ReadVersionedFile(ContactFile(id, kImageSuffix));
    if (!content || content->first != orlisk::ToNarrowString(version) || content->second.empty()) {
        return false;
    }
    Entry& entry = entries_[id];
    entry.photoVersion = version;
    entry.photo = content->second;
    const fs::path jpeg = ContactFile(id, kJpegSuffix);
    if (!Exists(jpeg)) WriteFile(jpeg, {}, entry.photo);
    return true;
}

void VcardCache::StoreVcard(const std::wstring& id, const std::wstring& version,
                            const std::string& vcard) {
    const std::wstring normalized = NormalizeVersion(version);
    Entry& entry = entries_[id];
    entry.vcard = vcard;
    entry.vcardVersion = normalized;
    if (EnsureFolder()) {
        WriteFile(ContactFile(id, kVcardSuffix), orlisk::ToNarrowString(normalized) + "\n", vcard);
    }
}

void VcardCache::StorePhoto(const std::wstring& id, const std::wstring& version,
                            const std::string& photo) {
    const std::wstring normalized = NormalizeVersion(version);
    Entry& entry = entries_[id];
    entry.photo = photo;
    entry.photoVersion = normalized;
    if (EnsureFolder() && WriteFile(ContactFile(id, kImageSuffix),
                                    orlisk::ToNarrowString(normalized) + "\n", photo)) {
        WriteFile(ContactFile(id, kJpegSuffix), {}, photo);
    }
}

bool VcardCache::StoreMedia(const fs::path& file, const std::string& bytes) {
    if (!EnsureFolder() || !WriteFile(file, {}, bytes)) return false;
    media_.insert(file);
    return true;
}

bool VcardCache::PlaceMedia(const fs::path& file, const fs::path& download) {
    std::error_code error;
    // Only a download in this folder is taken: anything else could be any file of the user's.
    if (!file.empty() && download.parent_path() == file.parent_path() &&
        fs::is_regular_file(fs::symlink_status(download, error))) {
        fs::rename(download, file, error);
        if (!error) {
            media_.insert(file);
            return true;
        }
    }
    fs::remove(download, error);
    return false;
}

bool VcardCache::StoreVoicemail(std::int64_t itemId, const std::string& bytes) {
    return StoreMedia(MediaFile(itemId, kVoicemailSuffix), bytes);
}

bool VcardCache::StoreFax(std::int64_t itemId, const std::string& bytes) {
    return StoreMedia(MediaFile(itemId, kFaxSuffix), bytes);
}

bool VcardCache::StoreVoicemailFile(std::int64_t itemId, const fs::path& download) {
    return PlaceMedia(MediaFile(itemId, kVoicemailSuffix), download);
}

bool VcardCache::StoreFaxFile(std::int64_t itemId, const fs::path& download) {
    return PlaceMedia(MediaFile(itemId, kFaxSuffix), download);
}

bool VcardCache::HasVoicemail(std::int64_t itemId) {
    return Exists(MediaFile(itemId, kVoicemailSuffix));
}

bool VcardCache::HasFax(std::int64_t itemId) { return Exists(MediaFile(itemId, kFaxSuffix)); }

std::wstring VcardCache::GetVoicemailPath(std::int64_t itemId) {
    return MediaFile(itemId, kVoicemailSuffix).wstring();
}

std::wstring VcardCache::GetFaxPath(std::int64_t itemId) {
    return MediaFile(itemId, kFaxSuffix).wstring();
}

std::optional<std::wstring> VcardCache::ContactOfFile(const std::string& name) {
    for (const char* suffix : {kVcardSuffix, kImageSuffix, kJpegSuffix}) {
        const std::size_t at = name.rfind(suffix);
        if (at == std::string::npos) continue;
        if (at == 0) return std::nullopt;
        const auto id = Unhex(std::string_view(name).substr(0, at));
        // A name this cache never made still goes with the contact files; it matches no entry.
        return id ? orlisk::Utf8ToWideString(*id) : orlisk::Utf8ToWideString(name);
    }
    return std::nullopt;
}

bool VcardCache::IsMediaFile(const std::string& name) {
    if (name.starts_with(PartFile::kPrefix)) return true;
    for (std::string_view suffix : {kVoicemailSuffix, kFaxSuffix}) {
        if (!name.ends_with(suffix) || name.size() == suffix.size()) continue;
        const std::string_view id(name.data(), name.size() - suffix.size());
        const std::size_t digits = id.front() == '-' ? 1 : 0;
        return id.size() > digits &&
               id.find_first_not_of("0123456789", digits) == std::string_view::npos;
    }
    return false;
}

void VcardCache::FlushExpiredCache() {
    const std::size_t contactsBefore = entries_.size(), mediaBefore = media_.size();
    const auto limit = fs::file_time_type::clock::now() - kMaxAge;
    const fs::path folder = GetFolder();
    std::error_code error;
    if (!folder.empty() && fs::is_directory(folder, error)) {
        for (const auto& file : fs::directory_iterator(folder)) {
            if (!file.is_regular_file() || file.last_write_time() >= limit) continue;
            const std::string name = file.path().filename().string();
            if (const auto id = ContactOfFile(name)) {
                entries_.erase(*id);
            } else if (media_.erase(file.path()) == 0 && !IsMediaFile(name)) {
                continue;
            }
            fs::remove(file.path(), error);
        }
    }
    ORLISK_LOG(g_channel, orlisk::sev::info)
        << "Cleaning old cache. Contacts before: " << contactsBefore
        << ", after: " << entries_.size() << ". Media cache before: " << mediaBefore
        << ", after: " << media_.size();
}

void VcardCache::StartFlushTimer() {
    if (sweepTimer_) return;
    sweepTimer_ =
        std::make_unique<AsyncExec>([this] { FlushExpiredCache(); }, kSweepIntervalMs, false);
}

void VcardCache::OnAccountEvent(const std::shared_ptr<UserAccountEvent>& event) {
    if (event->type == UserAccountEvent::kConfigurationReceived) {
        if (!EnsureFolder()) {
            ORLISK_LOG(g_channel, orlisk::sev::warning) << "cache folder not usable";
        }
    } else if (event->type == UserAccountEvent::kIdle) {
        entries_.clear();
    }
}

// Cached copies of another server or user are no use, and must not be shown to the next user.
void VcardCache::OnServerChanged() {
    entries_.clear();
    media_.clear();
    std::error_code error;
    std::vector<fs::path> userFolders;
    for (const auto& folder : fs::directory_iterator(root_, error)) {
        if (Unhex(folder.path().filename().string()) && folder.is_directory(error)) {
            userFolders.push_back(folder.path());
        }
    }
    for (const auto& folder : userFolders) fs::remove_all(folder, error);
}

}  // namespace mdl
