#pragma once

#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "toolkit/iresourceloader2.h"

class wxImage;
class wxMemoryInputStream;
class wxZipEntry;
class wxZipInputStream;

namespace gui {

// The resource loader: reads the catalogue of the archive "res.bin" of the resource folder at
// start and hands its files out by name when first asked for: images, icons and animations
// decoded straight from the archive, files asked for by path (sounds, folders) unpacked into a
// folder of this process's own below the base folder (base / "res.bin" / <process id>), which
// is removed when the loader is destroyed. A start reads only the few dozen files its first
// window shows and writes none, instead of unpacking the whole archive. The archive stays mapped
// meanwhile, so an installation that replaces it does not mix two versions. Two running
// instances never touch each other's files; folders left by processes that no longer run are
// removed at start. Archive entries whose names would leave the folder (absolute, or with a
// ".." part), empty ones and oversized ones are left out of the catalogue. Created once by the
// application object; GUI thread only.
class ResourceLoader2 final : public IResourceLoader2 {
public:
    // The resource folder is "resources" beside the executable in a build tree, else the
    // installed share folder.
    explicit ResourceLoader2(const std::wstring& baseFolder);
    ResourceLoader2(const std::wstring& baseFolder, const std::wstring& resourceFolder);
    ~ResourceLoader2() override;
    ResourceLoader2(const ResourceLoader2&) = delete;
    ResourceLoader2& operator=(const ResourceLoader2&) = delete;

    std::wstring GetSoundsPath() override;
    std::wstring GetFolder(const std::wstring& name) override;
    std::wstring GetLocalesPath() override;
    std::wstring GetResourcePath() override;
    bool ResourceExists(const std::wstring& name) override;
    const wxBitmap& GetBitmap(const std::wstring& name, wxBitmapType type) override;
    wxBitmapBundle GetBitmapBundle(const std::wstring& name, wxBitmapType type) override;
    const wxIcon& GetIcon(const std::wstring& name, wxBitmapType type, int width,
                          int height) override;
    const wxIconBundle& GetIconBundle(const std::wstring& name, wxBitmapType type) override;
    std::wstring GetTempResourcePath() override;
    std::wstring GetSoundFile(const std::wstring& name) override;
    std::wstring GetLocaleFile(const std::wstring& first, const std::wstring& second) override;
    AnimationCtrl* CreateAnimationCtrl(wxWindow* parent, wxWindowID id, const std::wstring& name,
                                       wxAnimationType type) override;

    void CleanTempResourcePath();

    // Largest archive entry unpacked [bytes]; larger ones are skipped and logged.
    static constexpr std::uintmax_t kMaxEntrySize = 64u << 20;

private:
    using Key = std::pair<std::wstring, wxBitmapType>;

    wxImage LoadImage(const std::wstring& name, wxBitmapType type);
    wxBitmap LoadBitmap(const std::wstring& name, wxBitmapType type);
    wxIcon DoLoadIcon(const std::wstring& name, wxBitmapType type, int width, int height);
    std::filesystem::path Unpacked() const;
    void RemoveFoldersOfEndedProcesses();
    void PrepareFolder();
    void ReadCatalogue();
    // The bytes of the archive's file `name` (a relative path, "/" between parts); none when the
    // catalogue lacks it or it cannot be read.
    std::optional<std::vector<char>> Read(const std::wstring& name);
    // The path of the file `name`, unpacked now if the catalogue holds it and it is not there
    // yet.
    std::wstring Unpack(const std::wstring& name);
    // Every file of the catalogue whose name starts with `prefix` ("" for all).
    void UnpackAll(const std::string& prefix);
    void Write(const std::string& name, const std::vector<char>& bytes);

    std::shared_ptr<const char> mapping_;
    std::unique_ptr<wxMemoryInputStream> archive_;
    std::unique_ptr<wxZipInputStream> zip_;
    // The archive's files by name; images are decoded from memory, only the files asked for by
    // path are written out (and folders made as their files need them).
    std::map<std::string, std::unique_ptr<wxZipEntry>> entries_;
    std::set<std::string> unpacked_;
    // Every folder the archive names, given or implied by a file's path ("sounds").
    std::set<std::string> folders_;
    std::map<Key, wxBitmap> bitmaps_;
    std::map<Key, wxIcon> icons_;
    std::wstring resourceFolder_;
    std::wstring baseFolder_;
    wxIconBundle iconBundle_;
};

}  // namespace gui
