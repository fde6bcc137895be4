#include "toolkit/resourceloader2.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include <wx/animate.h>
#include <wx/display.h>
#include <wx/generic/animate.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/mstream.h>
#include <wx/zipstrm.h>

#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/platformutils.h"
#include "toolkit/animationctrl.h"

namespace gui {

namespace fs = std::filesystem;

namespace {

orlisk::LogChannel g_resourceLoader2Channel(L"gui");

fs::path ToPath(const std::wstring& text) { return fs::path(orlisk::ToNarrowString(text)); }

std::wstring ToWide(const fs::path& path) { return orlisk::Utf8ToWideString(path.string()); }

// Joins with exactly one "/" between the parts.
std::wstring Join(const std::wstring& left, const std::wstring& right) {
    const bool leftEnds = !left.empty() && (left.back() == L'/' || left.back() == L'\\');
    const bool rightStarts = !right.empty() && (right.front() == L'/' || right.front() == L'\\');
    if (leftEnds && rightStarts) return left + right.substr(1);
    if (leftEnds || rightStarts || left.empty()) return left + right;
    return left + L'/' + right;
}

std::wstring DefaultResourceFolder() {
    std::wstring executableFolder;
    if (!GetModulePath(executableFolder)) return L"resources/";
    const std::wstring beside = Join(executableFolder, L"resources/");
    std::error_code error;
    if (fs::is_directory(ToPath(beside), error)) return beside;
    return Join(executableFolder, L"../share/dialcraft/resources/");
}

// The name of the file's rendering at twice its size: "<name>@2x.<ext>".
std::wstring DoubledName(const std::wstring& name) {
    const std::size_t dot = name.rfind(L'.');
    return dot == std::wstring::npos ? name + L"@2x"
                                     : name.substr(0, dot) + L"@2x" + name.substr(dot);
}

// An archive entry may only name a place inside the unpacked folder (no zip-slip).
bool StaysInside(const fs::path& name) {
    if (name.empty() || name.is_absolute() || name.has_root_name()) return false;
    for (const fs::path& part : name)
        if (part == "..") return false;
    return true;
}

// The catalogue's spelling of a name: relative, "/" between parts, no trailing "/".
std::string CatalogueName(const fs::path& name) {
    std::string text = name.lexically_normal().generic_string();
    while (!text.empty() && text.back() == '/') text.pop_back();
    return text == "." ? std::string() : text;
}

// The file mapped read-only, or null when it cannot be (missing, empty). The mapping keeps the
// file's contents even when the file is replaced, and reading an entry costs no system call.
std::shared_ptr<const char> MapFile(const fs::path& path, std::size_t& size) {
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat status {};
    void* data = MAP_FAILED;
    if (fstat(fd, &status) == 0 && status.st_size > 0) {
        size = static_cast<std::size_t>(status.st_size);
        data = mmap(nullptr, size, PROT_READ, MAP_PRIVATE, fd, 0);
    }
    close(fd);
    if (data == MAP_FAILED) return nullptr;
    return {static_cast<const char*>(data),
            [size](const char* mapped) { munmap(const_cast<char*>(mapped), size); }};
}

bool IsProcessGone(const std::string& folderName) {
    if (folderName.empty() || folderName.find_first_not_of("0123456789") != std::string::npos)
        return false;
    const long pid = std::stol(folderName);
    return pid > 0 && pid != getpid() && kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

void LogMessage(const std::wstring& text) {
    ORLISK_LOG(g_resourceLoader2Channel, orlisk::sev::message) << text;
}

}  // namespace

ResourceLoader2::ResourceLoader2(const std::wstring& baseFolder)
    : ResourceLoader2(baseFolder, std::wstring()) {}

ResourceLoader2::ResourceLoader2(const std::wstring& baseFolder, const std::wstring& resourceFolder)
    : resourceFolder_(resourceFolder), baseFolder_(baseFolder) {
    if (!wxImage::FindHandler(wxBITMAP_TYPE_PNG)) wxInitAllImageHandlers();
    PrepareFolder();
}

ResourceLoader2::~ResourceLoader2() {
    zip_.reset();
    archive_.reset();
    mapping_.reset();
    CleanTempResourcePath();
}

fs::path ResourceLoader2::Unpacked() const {
    return ToPath(Join(baseFolder_, L"res.bin")) / std::to_string(getpid());
}

void ResourceLoader2::CleanTempResourcePath() {
    std::error_code error;
    fs::remove_all(Unpacked(), error);
    if (error)
        LogMessage(L"ResourceLoader::CleanTempResourcePath, Can't remove directory: " +
                   orlisk::Utf8ToWideString(error.message()));
}

void ResourceLoader2::RemoveFoldersOfEndedProcesses() {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(Unpacked().parent_path(), error)) {
        if (!IsProcessGone(entry.path().filename().string())) continue;
        std::error_code removeError;
        fs::remove_all(entry.path(), removeError);
        if (removeError)
            LogMessage(L"ResourceLoader::CleanTempResourcePath, Can't remove directory: " +
                       orlisk::Utf8ToWideString(removeError.message()));
    }
}

void ResourceLoader2::PrepareFolder() {
    CleanTempResourcePath();
    RemoveFoldersOfEndedProcesses();
    const fs::path unpacked = Unpacked();
    std::error_code error;
    fs::create_directories(unpacked, error);
    if (!error) fs::permissions(unpacked.parent_path(), fs::perms::owner_all, error);
    if (!error) fs::permissions(unpacked, fs::perms::owner_all, error);
    if (error) {
        LogMessage(L"ResourceLoader::UnpackTempResources, Can't create directory: " +
                   orlisk::Utf8ToWideString(error.message()));
        return;
    }
    ReadCatalogue();
}

void ResourceLoader2::ReadCatalogue() {
    const wxLogNull quiet;  // a missing or broken archive simply has no entries
    std::size_t size = 0;
    mapping_ = MapFile(ToPath(Join(GetResourcePath(), L"res.bin")), size);
    if (!mapping_) return;
    archive_ = std::make_unique<wxMemoryInputStream>(mapping_.get(), size);
    zip_ = std::make_unique<wxZipInputStream>(*archive_);
    for (std::unique_ptr<wxZipEntry> entry(zip_->GetNextEntry()); entry;
         entry.reset(zip_->GetNextEntry())) {
        const fs::path given(entry->GetName(wxPATH_UNIX).utf8_string());
        if (!StaysInside(given)) {
            LogMessage(L"ResourceLoader::UnpackTempResources, Refused entry outside the folder: " +
                       ToWide(given));
            continue;
        }
        const fs::path name = CatalogueName(given);
        for (fs::path folder = entry->IsDir() ? name : name.parent_path(); !folder.empty();
             folder = folder.parent_path())
            folders_.insert(folder.generic_string());
        if (entry->IsDir() || entry->GetSize() <= 0) continue;
        if (static_cast<std::uintmax_t>(entry->GetSize()) > kMaxEntrySize) {
            LogMessage(L"ResourceLoader::UnpackTempResources, Entry too large: " + ToWide(name));
            continue;
        }
        entries_[name.generic_string()] = std::move(entry);
    }
}

std::optional<std::vector<char>> ResourceLoader2::Read(const std::wstring& name) {
    const auto found = entries_.find(CatalogueName(ToPath(name)));
    if (found == entries_.end()) return std::nullopt;
    const wxLogNull quiet;
    std::vector<char> bytes(static_cast<std::size_t>(found->second->GetSize()));
    const bool opened = zip_->OpenEntry(*found->second);
    if (opened) zip_->Read(bytes.data(), bytes.size());
    const bool read =
        opened && zip_->LastRead() == bytes.size() &&
        (zip_->GetLastError() == wxSTREAM_NO_ERROR || zip_->GetLastError() == wxSTREAM_EOF);
    zip_->CloseEntry();
    if (read) return bytes;
    LogMessage(L"ResourceLoader::UnpackTempResources, Can't read zip stream");
    return std::nullopt;
}

std::wstring ResourceLoader2::Unpack(const std::wstring& name) {
    const std::string key = CatalogueName(ToPath(name));
    if (entries_.contains(key) && !unpacked_.contains(key)) {
        if (const auto bytes = Read(name)) Write(key, *bytes);
    }
    return Join(ToWide(Unpacked()), name);
}

void ResourceLoader2::UnpackAll(const std::string& prefix) {
    for (auto entry = entries_.lower_bound(prefix);
         entry != entries_.end() && entry->first.starts_with(prefix); ++entry)
        Unpack(orlisk::Utf8ToWideString(entry->first));
}

void ResourceLoader2::Write(const std::string& name, const std::vector<char>& bytes) {
    const fs::path target = Unpacked() / name;
    std::error_code error;
    fs::create_directories(target.parent_path(), error);
    if (error) {
        LogMessage(L"ResourceLoader::UnpackTempResources, Can't create directory: " +
                   orlisk::Utf8ToWideString(error.message()));
        return;
    }
    // Written aside and renamed, so that a reader never finds half a file under the name.
    fs::path partial = target;
    partial += ".part";
    {
        std::ofstream out(partial, std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            LogMessage(L"ResourceLoader::UnpackTempResources, Can't create file " + ToWide(target));
            fs::remove(partial, error);
            return;
        }
    }
    fs::rename(partial, target, error);
    if (error) {
        LogMessage(L"ResourceLoader::UnpackTempResources, Can't create file " + ToWide(target));
        return;
    }
    unpacked_.insert(name);
}

std::wstring ResourceLoader2::GetResourcePath() {
    if (resourceFolder_.empty()) resourceFolder_ = DefaultResourceFolder();
    return resourceFolder_;
}

std::wstring ResourceLoader2::GetLocalesPath() { return Join(GetResourcePath(), L"locales"); }

std::wstring ResourceLoader2::GetTempResourcePath() {
    UnpackAll("");
    for (const std::string& folder : folders_) GetFolder(orlisk::Utf8ToWideString(folder));
    return ToWide(Unpacked());
}

std::wstring ResourceLoader2::GetFolder(const std::wstring& name) {
    const std::string key = CatalogueName(ToPath(name));
    const fs::path folder = Unpacked() / key;
    if (folders_.contains(key)) {
        UnpackAll(key + "/");
        std::error_code error;
        fs::create_directories(folder, error);
    }
    return ToWide(folder);
}

std::wstring ResourceLoader2::GetSoundsPath() { return GetFolder(L"sounds"); }

std::wstring ResourceLoader2::GetSoundFile(const std::wstring& name) {
    return Unpack(Join(L"sounds", name));
}

std::wstring ResourceLoader2::GetLocaleFile(const std::wstring& first, const std::wstring& second) {
    return Join(Join(GetLocalesPath(), first), second);
}

bool ResourceLoader2::ResourceExists(const std::wstring& name) {
    const std::string key = CatalogueName(ToPath(name));
    return folders_.contains(key) || entries_.contains(key);
}

wxImage ResourceLoader2::LoadImage(const std::wstring& name, wxBitmapType type) {
    const wxLogNull quiet;  // the caller learns of a failure from the exception
    const auto bytes = Read(name);
    wxImage image;
    if (bytes) {
        wxMemoryInputStream stream(bytes->data(), bytes->size());
        image.LoadFile(stream, type);
    }
    if (!image.IsOk())
        throw std::invalid_argument("Image file " + orlisk::ToNarrowString(name) + " not found");
    return image;
}

const wxBitmap& ResourceLoader2::GetBitmap(const std::wstring& name, wxBitmapType type) {
    const Key key(name, type);
    if (const auto found = bitmaps_.find(key); found != bitmaps_.end()) return found->second;
    return bitmaps_.emplace(key, LoadBitmap(name, type)).first->second;
}

wxBitmap ResourceLoader2::LoadBitmap(const std::wstring& name, wxBitmapType type) {
    // On a screen scaled by two or more the rendering at twice the size, marked so, is drawn at
    // the plain one's size with a screen pixel for each of its own: sharp, not a doubled copy.
    if (wxDisplay().GetScaleFactor() >= 2) {
        const std::wstring doubled = DoubledName(name);
        if (ResourceExists(doubled)) return wxBitmap(LoadImage(doubled, type), -1, 2.0);
    }
    return wxBitmap(LoadImage(name, type));
}

wxBitmapBundle ResourceLoader2::GetBitmapBundle(const std::wstring& name, wxBitmapType type) {
    const wxBitmap plain(LoadImage(name, type));
    const std::wstring doubled = DoubledName(name);
    if (!ResourceExists(doubled)) return wxBitmapBundle::FromBitmap(plain);
    return wxBitmapBundle::FromBitmaps(plain, wxBitmap(LoadImage(doubled, type)));
}

wxIcon ResourceLoader2::DoLoadIcon(const std::wstring& name, wxBitmapType type, int width,
                                   int height) {
    wxIcon icon;
    if (const auto bytes = Read(name)) {
        const wxLogNull quiet;
        const auto load = [&](wxImage& image, int index) {
            wxMemoryInputStream stream(bytes->data(), bytes->size());
            return image.LoadFile(stream, type, index);
        };
        // An icon file may hold several sizes; take the one asked for when it is there.
        wxMemoryInputStream counted(bytes->data(), bytes->size());
        const int count = wxImage::GetImageCount(counted, type);
        for (int index = 0; index < count && !icon.IsOk(); ++index) {
            wxImage image;
            if (!load(image, index)) continue;
            const bool fits = width < 0 || height < 0 ||
                              (image.GetWidth() == width && image.GetHeight() == height);
            if (fits) icon.CopyFromBitmap(wxBitmap(image));
        }
        if (wxImage image; !icon.IsOk() && load(image, -1)) {
            if (width > 0 && height > 0) image.Rescale(width, height, wxIMAGE_QUALITY_HIGH);
            icon.CopyFromBitmap(wxBitmap(image));
        }
    }
    if (!icon.IsOk()) {
        const std::wstring text = L"Icon file " + name + L" not found";
        wxLogWarning("ResourceLoader::DoLoadIcon, Can't load icon: %s.", wxString(text));
        throw std::invalid_argument(orlisk::ToNarrowString(text));
    }
    return icon;
}

const wxIcon& ResourceLoader2::GetIcon(const std::wstring& name, wxBitmapType type, int width,
                                       int height) {
    const Key key(name, type);
    if (const auto found = icons_.find(key); found != icons_.end()) return found->second;
    return icons_.emplace(key, DoLoadIcon(name, type, width, height)).first->second;
}

const wxIconBundle& ResourceLoader2::GetIconBundle(const std::wstring& name, wxBitmapType type) {
    if (const auto bytes = Read(name)) {
        const wxLogNull quiet;
        wxMemoryInputStream stream(bytes->data(), bytes->size());
        iconBundle_.AddIcon(stream, type);
    }
    if (!iconBundle_.IsOk() || iconBundle_.IsEmpty())
        throw std::invalid_argument("Icon bundle file " + orlisk::ToNarrowString(name) +
                                    " not found or empty");
    return iconBundle_;
}

AnimationCtrl* ResourceLoader2::CreateAnimationCtrl(wxWindow* parent, wxWindowID id,
                                                    const std::wstring& name,
                                                    wxAnimationType type) {
    // Frames the control draws itself, so that a rendering for a scaled screen keeps its pixels.
    wxAnimation animation = wxGenericAnimationCtrl::CreateCompatibleAnimation();
    double scale = 1;
    std::wstring file = name;
    if (wxDisplay().GetScaleFactor() >= 2 && ResourceExists(DoubledName(name))) {
        file = DoubledName(name);
        scale = 2;
    }
    if (const auto bytes = Read(file)) {
        const wxLogNull quiet;
        wxMemoryInputStream stream(bytes->data(), bytes->size());
        animation.Load(stream, type);
    }
    return new AnimationCtrl(parent, id, animation, scale);
}

}  // namespace gui
