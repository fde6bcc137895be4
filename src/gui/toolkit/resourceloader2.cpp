#include "toolkit/resourceloader2.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <memory>
#include <stdexcept>
#include <vector>

#include <wx/animate.h>
#include <wx/image.h>
#include <wx/log.h>
#include <wx/wfstream.h>
#include <wx/zipstrm.h>

#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/platformutils.h"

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

// An archive entry may only name a place inside the unpacked folder (no zip-slip).
bool StaysInside(const fs::path& name) {
    if (name.empty() || name.is_absolute() || name.has_root_name()) return false;
    for (const fs::path& part : name)
        if (part == "..") return false;
    return true;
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
    UnpackTempResources();
}

ResourceLoader2::~ResourceLoader2() { CleanTempResourcePath(); }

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

void ResourceLoader2::UnpackTempResources() {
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
    UnpackEntries();
}

void ResourceLoader2::UnpackEntries() {
    const fs::path unpacked = Unpacked();
    const wxLogNull quiet;  // a missing or broken archive simply has no entries
    wxFFileInputStream file(wxString(Join(GetResourcePath(), L"res.bin")));
    if (!file.IsOk()) return;
    wxZipInputStream zip(file);
    for (std::unique_ptr<wxZipEntry> entry(zip.GetNextEntry()); entry;
         entry.reset(zip.GetNextEntry())) {
        const fs::path name(entry->GetName(wxPATH_UNIX).utf8_string());
        if (!StaysInside(name)) {
            LogMessage(L"ResourceLoader::UnpackTempResources, Refused entry outside the folder: " +
                       ToWide(name));
            continue;
        }
        const fs::path target = unpacked / name;
        if (entry->IsDir()) {
            std::error_code error;
            fs::create_directory(target, error);
            if (error) {
                LogMessage(L"ResourceLoader::UnpackTempResources, Can't create directory: " +
                           orlisk::Utf8ToWideString(error.message()));
                return;
            }
            continue;
        }
        const wxFileOffset size = entry->GetSize();
        if (size <= 0) continue;
        if (static_cast<std::uintmax_t>(size) > kMaxEntrySize) {
            LogMessage(L"ResourceLoader::UnpackTempResources, Entry too large: " + ToWide(name));
            continue;
        }
        std::vector<char> bytes(static_cast<std::size_t>(size));
        zip.Read(bytes.data(), bytes.size());
        if (zip.LastRead() != bytes.size() ||
            (zip.GetLastError() != wxSTREAM_NO_ERROR && zip.GetLastError() != wxSTREAM_EOF)) {
            LogMessage(L"ResourceLoader::UnpackTempResources, Can't read zip stream");
            continue;
        }
        std::ofstream out(target, std::ios::binary | std::ios::trunc);
        if (!out) {
            LogMessage(L"ResourceLoader::UnpackTempResources, Can't create file " + ToWide(target));
            continue;
        }
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
}

std::wstring ResourceLoader2::GetResourcePath() {
    if (resourceFolder_.empty()) resourceFolder_ = DefaultResourceFolder();
    return resourceFolder_;
}

std::wstring ResourceLoader2::GetLocalesPath() { return Join(GetResourcePath(), L"locales"); }

std::wstring ResourceLoader2::GetTempResourcePath() { return ToWide(Unpacked()); }

std::wstring ResourceLoader2::GetSoundsPath() { return Join(GetTempResourcePath(), L"sounds"); }

std::wstring ResourceLoader2::GetSoundFile(const std::wstring& name) {
    return Join(GetSoundsPath(), name);
}

std::wstring ResourceLoader2::GetLocaleFile(const std::wstring& first, const std::wstring& second) {
    return Join(Join(GetLocalesPath(), first), second);
}

bool ResourceLoader2::ResourceExists(const std::wstring& name) {
    std::error_code error;
    return fs::exists(ToPath(Join(GetTempResourcePath(), name)), error);
}

wxImage ResourceLoader2::LoadImage(const std::wstring& name, wxBitmapType type) {
    const wxLogNull quiet;  // the caller learns of a failure from the exception
    wxImage image;
    if (!image.LoadFile(wxString(Join(GetTempResourcePath(), name)), type) || !image.IsOk())
        throw std::invalid_argument("Image file " + orlisk::ToNarrowString(name) + " not found");
    return image;
}

const wxBitmap& ResourceLoader2::GetBitmap(const std::wstring& name, wxBitmapType type) {
    const Key key(name, type);
    if (const auto found = bitmaps_.find(key); found != bitmaps_.end()) return found->second;
    return bitmaps_.emplace(key, wxBitmap(LoadImage(name, type))).first->second;
}

wxIcon ResourceLoader2::DoLoadIcon(const std::wstring& name, wxBitmapType type, int width,
                                   int height) {
    const wxString path(Join(GetTempResourcePath(), name));
    wxIcon icon;
    {
        const wxLogNull quiet;
        // An icon file may hold several sizes; take the one asked for when it is there.
        const int count = wxImage::GetImageCount(path, type);
        for (int index = 0; index < count && !icon.IsOk(); ++index) {
            wxImage image;
            if (!image.LoadFile(path, type, index)) continue;
            const bool fits = width < 0 || height < 0 ||
                              (image.GetWidth() == width && image.GetHeight() == height);
            if (fits) icon.CopyFromBitmap(wxBitmap(image));
        }
        if (!icon.IsOk()) {
            wxImage image;
            if (image.LoadFile(path, type)) {
                if (width > 0 && height > 0) image.Rescale(width, height, wxIMAGE_QUALITY_HIGH);
                icon.CopyFromBitmap(wxBitmap(image));
            }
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
    const std::wstring path = Join(GetTempResourcePath(), name);
    std::error_code error;
    if (fs::is_regular_file(ToPath(path), error)) {
        const wxLogNull quiet;
        iconBundle_.AddIcon(wxString(path), type);
    }
    if (!iconBundle_.IsOk() || iconBundle_.IsEmpty())
        throw std::invalid_argument("Icon bundle file " + orlisk::ToNarrowString(name) +
                                    " not found or empty");
    return iconBundle_;
}

wxAnimationCtrl* ResourceLoader2::CreateAnimationCtrl(wxWindow* parent, wxWindowID id,
                                                      const std::wstring& name,
                                                      wxAnimationType type) {
    auto* control = new wxAnimationCtrl(parent, id, wxNullAnimation, wxDefaultPosition,
                                        wxDefaultSize, wxAC_DEFAULT_STYLE, "animationctrl");
    const wxLogNull quiet;
    control->LoadFile(wxString(Join(GetTempResourcePath(), name)), type);
    return control;
}

}  // namespace gui
