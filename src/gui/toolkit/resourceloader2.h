#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "toolkit/iresourceloader2.h"

class wxImage;

namespace gui {

// The resource loader: unpacks the archive "res.bin" of the resource folder into a folder of
// this process's own below the base folder (base / "res.bin" / <process id>), hands out its
// files by name, and removes the folder when destroyed. Two running instances never touch each
// other's files; folders left by processes that no longer run are removed at start. Archive
// entries whose names would leave the folder (absolute, or with a ".." part) are refused.
// Created once by the application object; GUI thread only.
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
    std::wstring GetLocalesPath() override;
    std::wstring GetResourcePath() override;
    bool ResourceExists(const std::wstring& name) override;
    const wxBitmap& GetBitmap(const std::wstring& name, wxBitmapType type) override;
    const wxIcon& GetIcon(const std::wstring& name, wxBitmapType type, int width,
                          int height) override;
    const wxIconBundle& GetIconBundle(const std::wstring& name, wxBitmapType type) override;
    std::wstring GetTempResourcePath() override;
    std::wstring GetSoundFile(const std::wstring& name) override;
    std::wstring GetLocaleFile(const std::wstring& first, const std::wstring& second) override;
    wxAnimationCtrl* CreateAnimationCtrl(wxWindow* parent, wxWindowID id, const std::wstring& name,
                                         wxAnimationType type) override;

    void UnpackTempResources();
    void CleanTempResourcePath();

    // Largest archive entry unpacked [bytes]; larger ones are skipped and logged.
    static constexpr std::uintmax_t kMaxEntrySize = 64u << 20;

private:
    using Key = std::pair<std::wstring, wxBitmapType>;

    wxImage LoadImage(const std::wstring& name, wxBitmapType type);
    wxIcon DoLoadIcon(const std::wstring& name, wxBitmapType type, int width, int height);
    std::filesystem::path Unpacked() const;
    void RemoveFoldersOfEndedProcesses();
    void UnpackEntries();

    std::map<Key, wxBitmap> bitmaps_;
    std::map<Key, wxIcon> icons_;
    std::wstring resourceFolder_;
    std::wstring baseFolder_;
    wxIconBundle iconBundle_;
};

}  // namespace gui
