#pragma once

#include <string>

#include <wx/animate.h>
#include <wx/bitmap.h>
#include <wx/bmpbndl.h>
#include <wx/icon.h>
#include <wx/iconbndl.h>

class wxWindow;

namespace gui {

class AnimationCtrl;

// The resource service of the user interface: images, icons, icon bundles, animations and sound
// paths by file name, from the resource archive; each file is unpacked for this process when it is
// first asked for. GUI thread only.
class IResourceLoader2 {
public:
    virtual ~IResourceLoader2() = default;

    // The "sounds" folder of the archive, unpacked whole.
    virtual std::wstring GetSoundsPath() = 0;
    // A folder of the archive ("webapps"), unpacked whole, for readers that open its files by
    // their own paths; the path is given even when the archive holds no such folder.
    virtual std::wstring GetFolder(const std::wstring& name) = 0;
    // The translation catalogues, read in place beside the archive.
    virtual std::wstring GetLocalesPath() = 0;
    // The folder that holds the archive "res.bin" and the folder "locales".
    virtual std::wstring GetResourcePath() = 0;
    // Whether the archive holds `name` (file or folder).
    virtual bool ResourceExists(const std::wstring& name) = 0;
    // Cached per (name, type); throws std::invalid_argument when the file cannot be loaded. On a
    // screen scaled by two or more, the file's rendering at twice its size ("<name>@2x.<ext>")
    // when the archive holds one, with the scale factor 2: its logical size is the plain file's.
    virtual const wxBitmap& GetBitmap(const std::wstring& name, wxBitmapType type) = 0;
    // The file at its own size and, when the archive holds it, its rendering at twice the size,
    // for controls that take the form for their window's scale themselves (a notebook's tab
    // images); throws std::invalid_argument when the file cannot be loaded.
    virtual wxBitmapBundle GetBitmapBundle(const std::wstring& name, wxBitmapType type) = 0;
    // Cached per (name, type) at the size of the first request (-1: the file's default size);
    // throws std::invalid_argument when the file cannot be loaded.
    virtual const wxIcon& GetIcon(const std::wstring& name, wxBitmapType type, int width,
                                  int height) = 0;
    // Adds the icons of the file to the loader's one bundle and returns it; throws
    // std::invalid_argument when the bundle is then invalid or empty.
    virtual const wxIconBundle& GetIconBundle(const std::wstring& name, wxBitmapType type) = 0;
    // The folder the archive is unpacked into, with every file of the archive in it.
    virtual std::wstring GetTempResourcePath() = 0;
    // Paths that need not exist; the sound file is unpacked when the archive holds it.
    virtual std::wstring GetSoundFile(const std::wstring& name) = 0;
    virtual std::wstring GetLocaleFile(const std::wstring& first, const std::wstring& second) = 0;
    // A new animation control, child of `parent`, playing the named file (left empty when the
    // file cannot be read); on a screen scaled by two or more, the file's rendering at twice its
    // size when the archive holds one.
    virtual AnimationCtrl* CreateAnimationCtrl(wxWindow* parent, wxWindowID id,
                                               const std::wstring& name, wxAnimationType type) = 0;
};

}  // namespace gui
