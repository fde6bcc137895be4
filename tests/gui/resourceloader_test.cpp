/*
 * Tests the loader that serves images, icons, animations and sounds out of the zip archive res.bin
 * and unpacks files on demand into a folder named after the process id. The CraftedArchive tests
 * write small archives of their own into temporary folders, start a loader over them, and compare
 * what it returns with what then lies on disk. The BuiltArchive tests use the one loader of the
 * shared GUI environment, so its caches carry over from test to test and the first request for a
 * name can matter. The last tests render the image sources again and compare pixels, both in the
 * bitmaps and on the screen.
 */
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <wx/display.h>
#include <wx/frame.h>
#include <wx/image.h>
#include <wx/mstream.h>
#include <wx/sizer.h>
#include <wx/statbmp.h>

#include "kit/guienvironment.h"
#include "kit/zipwriter.h"
#include "orliskutils/textconversion.h"
#include "support/runcommand.h"
#include "support/tempdir.h"
#include "toolkit/animationctrl.h"
#include "toolkit/palette.h"
#include "toolkit/resourceloader2.h"

namespace {

namespace fs = std::filesystem;

// The loader takes and returns wide strings, so expected paths are widened here and compared
// whole.
std::wstring Wide(const fs::path& path) { return orlisk::Utf8ToWideString(path.string()); }

// The same name res.bin is the archive below the resources folder and a directory below the base
// folder. Process 4711 with base /tmp/b unpacks into /tmp/b/res.bin/4711, which keeps instances
// apart that share a base.
fs::path OwnFolder(const fs::path& base) { return base / "res.bin" / std::to_string(getpid()); }

// A file that cannot be opened reads as an empty string, so comparing the result with a non-empty
// text also proves that the file exists.
std::string ReadAll(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A loader over an archive the test writes itself.
class CraftedArchive : public testing::Test {
protected:
    // The archive has to be on disk before the constructor runs, because the tests expect the
    // loader to stay with what it found at its start. The first path is where it unpacks, the
    // second where it reads. The caller owns the loader; as a local of the test body it is gone
    // before the fixture removes both folders.
    std::unique_ptr<gui::ResourceLoader2> Load(const guitest::ZipWriter& zip) {
        zip.Save(resources_.Path() / "res.bin");
        return std::make_unique<gui::ResourceLoader2>(Wide(base_.Path()), Wide(resources_.Path()));
    }
    fs::path Unpacked() const { return OwnFolder(base_.Path()); }

    // Two separate folders, so that a test can tell what was unpacked from what was installed, and
    // can check that nothing was written beside the archive.
    testsupport::TempDir base_;
    testsupport::TempDir resources_;
};

// Every file of the folder, relative to it.
std::set<std::string> FilesIn(const fs::path& folder) {
    // A set makes the comparison independent of the order in which the file system lists entries.
    // Folders are left out, so an empty one has to be checked by itself, and a folder that does
    // not exist makes the iterator throw.
    std::set<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file()) files.insert(entry.path().lexically_relative(folder).string());
    return files;
}

// Encodes a blank picture in memory. Only its size matters: a test recognises the picture by its
// width and height after decoding.
std::string PngOf(int width, int height) {
    wxImage image(width, height);
    wxMemoryOutputStream out;
    image.SaveFile(out, wxBITMAP_TYPE_PNG);
    std::string bytes(out.GetSize(), '\0');
    out.CopyTo(bytes.data(), bytes.size());
    return bytes;
}

TEST_F(CraftedArchive, UnpacksEachFileWhenItIsFirstAskedFor) {
    guitest::ZipWriter zip;
    zip.AddFile("top.txt", "top");
    zip.AddFile("late/inner.txt", "before its folder");  // its folder entry comes later
    zip.AddFolder("late/");
    zip.AddFolder("sounds/");
    zip.AddFile("sounds/ring.wav", "RIFF ring");
    zip.AddFile("sounds/busy.wav", "RIFF busy");
    zip.AddFolder("webapps/");
    zip.AddFile("webapps/page.html", "<p>");
    // No entry names webapps/style itself, so the loader must derive that folder from this path to
    // report it as existing below.
    zip.AddFile("webapps/style/page.css", "p {}");
    zip.AddFolder("empty-folder/");
    zip.AddFile("picture.png", PngOf(7, 5));
    // An entry without content counts as not there: the checks below expect ResourceExists to deny
    // it and a full unpack to leave it out.
    zip.AddFile("empty.txt", "");
    const auto loader = Load(zip);
    ASSERT_TRUE(fs::is_directory(Unpacked()));
    // The constructor creates the folder but writes nothing into it yet.
    EXPECT_TRUE(fs::is_empty(Unpacked()));

    // Folders are found with and without a trailing slash, and whether their own entry comes
    // before their files, after them or not at all.
    for (const wchar_t* held : {L"top.txt", L"late/inner.txt", L"sounds", L"sounds/", L"late",
                                L"webapps/style", L"empty-folder"})
        EXPECT_TRUE(loader->ResourceExists(held)) << held;
    for (const wchar_t* missing : {L"missing.png", L"empty.txt", L"sounds/missing.wav"})
        EXPECT_FALSE(loader->ResourceExists(missing)) << missing;
    // Asking whether something exists must not unpack it.
    EXPECT_TRUE(fs::is_empty(Unpacked()));

    const std::wstring ring = loader->GetSoundFile(L"ring.wav");
    EXPECT_EQ(ring, Wide(Unpacked() / "sounds/ring.wav"));
    EXPECT_EQ(ReadAll(Unpacked() / "sounds/ring.wav"), "RIFF ring");
    EXPECT_EQ(loader->GetBitmap(L"picture.png", wxBITMAP_TYPE_PNG).GetSize(), wxSize(7, 5));
    // Images are decoded from the archive; only what is asked for by path is written.
    EXPECT_EQ(FilesIn(Unpacked()), (std::set<std::string>{"sounds/ring.wav"}));

    // Asking for a folder unpacks everything below it, nested folders included, since the caller
    // gets just a path and may open any file there.
    EXPECT_EQ(loader->GetFolder(L"webapps"), Wide(Unpacked() / "webapps"));
    EXPECT_EQ(FilesIn(Unpacked() / "webapps"),
              (std::set<std::string>{"page.html", "style/page.css"}));
    // Only ring.wav was written so far; asking for the sounds folder has to add busy.wav, which
    // nobody named.
    EXPECT_EQ(loader->GetSoundsPath(), Wide(Unpacked() / "sounds"));
    EXPECT_EQ(ReadAll(Unpacked() / "sounds/busy.wav"), "RIFF busy");
    // top.txt lies outside both folders asked for, so it must still be missing. This has to be
    // checked before the next call, which unpacks the whole archive.
    EXPECT_FALSE(fs::exists(Unpacked() / "top.txt"));

    EXPECT_EQ(loader->GetTempResourcePath(), Wide(Unpacked()));
    EXPECT_EQ(ReadAll(Unpacked() / "top.txt"), "top");
    EXPECT_EQ(ReadAll(Unpacked() / "late/inner.txt"), "before its folder");
    EXPECT_TRUE(fs::is_directory(Unpacked() / "empty-folder"));
    EXPECT_FALSE(fs::exists(Unpacked() / "empty.txt"));
    // Seven files: top.txt, late/inner.txt, the two sounds, the two webapps files and picture.png.
    // The empty entry is not among them.
    EXPECT_EQ(FilesIn(Unpacked()).size(), 7u);
    // What was unpacked is given again as it is.
    EXPECT_EQ(loader->GetSoundFile(L"ring.wav"), ring);
    EXPECT_EQ(ReadAll(Unpacked() / "sounds/ring.wav"), "RIFF ring");
}

// An installation that replaces the archive while the program runs changes nothing it hands out.
TEST_F(CraftedArchive, KeepsReadingTheArchiveItStartedWith) {
    guitest::ZipWriter first;
    first.AddFile("sounds/ring.wav", "first ring");
    const auto loader = Load(first);
    guitest::ZipWriter second;
    second.AddFile("sounds/ring.wav", "second ring, longer");
    second.AddFile("new.txt", "new");
    // Written under another name and then renamed over the old archive, so the old file's bytes
    // are not altered for anyone who has it open. Saving straight to res.bin could overwrite them
    // in place.
    second.Save(resources_.Path() / "res.bin.new");
    fs::rename(resources_.Path() / "res.bin.new", resources_.Path() / "res.bin");

    // The sound was not unpacked before the swap, so its content can only come from the archive
    // the loader started with.
    EXPECT_EQ(ReadAll(orlisk::ToNarrowString(loader->GetSoundFile(L"ring.wav"))), "first ring");
    EXPECT_FALSE(loader->ResourceExists(L"new.txt"));
}

TEST_F(CraftedArchive, RefusesEntriesThatLeaveTheFolder) {
    guitest::ZipWriter zip;
    // From the folder base/res.bin/<pid>, this name would lead to base/res.bin/escaped.txt.
    zip.AddFile("../escaped.txt", "out");
    zip.AddFolder("sub/");
    // Starts in a real folder and then climbs out: sub/.. is the process folder again, and the two
    // further steps reach the base folder, giving base/escaped2.txt.
    zip.AddFile("sub/../../../escaped2.txt", "out");
    zip.AddFile("/absolute.txt", "abs");
    zip.AddFile("kept.txt", "in");
    const auto loader = Load(zip);
    // Files are written on demand, so without this call nothing would be unpacked and the checks
    // for escaped files would pass without testing anything.
    loader->GetTempResourcePath();

    // A refused entry must not stop the entries after it from being unpacked.
    EXPECT_EQ(ReadAll(Unpacked() / "kept.txt"), "in");
    EXPECT_FALSE(fs::exists(Unpacked().parent_path() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(base_.Path() / "escaped.txt"));
    EXPECT_FALSE(fs::exists(base_.Path() / "escaped2.txt"));
    EXPECT_FALSE(fs::exists(resources_.Path() / "escaped.txt"));
    EXPECT_FALSE(fs::exists("/absolute.txt"));
    // Catches a stray file under any other name too: each path below the base must start with the
    // process folder's path, which rfind at position 0 tests, or be the res.bin directory that
    // holds it.
    for (const auto& entry : fs::recursive_directory_iterator(base_.Path()))
        EXPECT_TRUE(entry.path().string().rfind(Unpacked().string(), 0) == 0 ||
                    entry.path() == Unpacked().parent_path())
            << entry.path();
}

TEST_F(CraftedArchive, ReplacesAFileLeftOverInTheFolderAndRemovesTheFolderAtTheEnd) {
    // Sets up what an earlier process with the same id could have left: one file that the new
    // archive also holds and one that it does not.
    fs::create_directories(Unpacked());
    std::ofstream(Unpacked() / "top.txt") << "old version";
    std::ofstream(Unpacked() / "stale.txt") << "from an earlier run";
    guitest::ZipWriter zip;
    zip.AddFile("top.txt", "new");
    auto loader = Load(zip);
    // The constructor empties the folder, so both old files are gone before anything is unpacked.
    // Otherwise old content could be handed out as if it came from the new archive.
    EXPECT_FALSE(fs::exists(Unpacked() / "stale.txt"));
    EXPECT_FALSE(fs::exists(Unpacked() / "top.txt"));
    EXPECT_TRUE(loader->ResourceExists(L"top.txt"));
    loader->GetTempResourcePath();
    EXPECT_EQ(ReadAll(Unpacked() / "top.txt"), "new");
    EXPECT_FALSE(fs::exists(Unpacked() / "stale.txt"));
    // Destroying the loader removes its folder with all that was unpacked.
    loader.reset();
    EXPECT_FALSE(fs::exists(Unpacked()));
}

TEST_F(CraftedArchive, AMissingOrBrokenArchiveLeavesAnEmptyFolderAndEveryLoadThrows) {
    // The first round has no archive at all, the second a file that is no zip. Each round's loader
    // is destroyed at the end of its round, so the second starts without the folder of the first.
    for (const bool broken : {false, true}) {
        if (broken) std::ofstream(resources_.Path() / "res.bin") << "not a zip archive";
        const gui::ResourceLoader2 loader(Wide(base_.Path()), Wide(resources_.Path()));
        auto& l = const_cast<gui::ResourceLoader2&>(loader);
        EXPECT_TRUE(fs::is_directory(Unpacked()));
        EXPECT_TRUE(fs::is_empty(Unpacked()));
        EXPECT_THROW(l.GetBitmap(L"a.png", wxBITMAP_TYPE_PNG), std::invalid_argument);
        EXPECT_THROW(l.GetIcon(L"a.ico", wxBITMAP_TYPE_ICO, -1, -1), std::invalid_argument);
        EXPECT_THROW(l.GetIconBundle(L"a.ico", wxBITMAP_TYPE_ICO), std::invalid_argument);
    }
}

// Another instance's folder is left alone while that instance runs; folders of processes that
// have ended are cleared away.
TEST_F(CraftedArchive, LeavesOtherInstancesFoldersAndClearsThoseOfEndedProcesses) {
    // Yields the id of a process that has certainly ended. The child leaves through _exit, so it
    // neither runs the test program's exit handlers nor flushes its copied output buffers.
    const pid_t ended = fork();
    if (ended == 0) _exit(0);
    ASSERT_GT(ended, 0);
    // Until it is waited for, an ended child stays a zombie and its process id still counts as in
    // use.
    waitpid(ended, nullptr, 0);
    // The parent process stands in for another running instance: its id is in use and differs from
    // this process's own.
    const fs::path running = base_.Path() / "res.bin" / std::to_string(getppid());
    const fs::path gone = base_.Path() / "res.bin" / std::to_string(ended);
    for (const fs::path& folder : {running, gone}) {
        fs::create_directories(folder);
        std::ofstream(folder / "top.txt") << "theirs";
    }
    guitest::ZipWriter zip;
    zip.AddFile("top.txt", "ours");
    auto loader = Load(zip);
    EXPECT_EQ(ReadAll(running / "top.txt"), "theirs");
    EXPECT_FALSE(fs::exists(gone));
    // The loader's end removes its own folder only, not the res.bin directory with the other
    // instance's files.
    loader.reset();
    EXPECT_EQ(ReadAll(running / "top.txt"), "theirs");
    // The directory shared by the instances is open to its owner alone, mode 0700.
    EXPECT_EQ(fs::status(base_.Path() / "res.bin").permissions(), fs::perms::owner_all);
}

TEST_F(CraftedArchive, PathsOfSoundAndLocaleFilesNeedNotExist) {
    // An archive without entries: the paths below are put together from names, with no look at
    // whether the file is there. Sounds lie below the unpacked folder, locales below the installed
    // resources.
    const auto loader = Load(guitest::ZipWriter());
    EXPECT_EQ(loader->GetSoundFile(L"nothing.wav"), Wide(Unpacked() / "sounds/nothing.wav"));
    EXPECT_EQ(loader->GetResourcePath(), Wide(resources_.Path()));
    EXPECT_EQ(loader->GetLocalesPath(), Wide(resources_.Path() / "locales"));
    EXPECT_EQ(loader->GetLocaleFile(L"de", L"dialcraft.mo"),
              Wide(resources_.Path() / "locales/de/dialcraft.mo"));
}

// The archive the build made, through the loader the shared environment created.
gui::IResourceLoader2& Built() { return *guitest::GuiEnvironment::Get().Services().loader; }

TEST(BuiltArchive, HoldsEveryStateImageIconAnimationAndSound) {
    // Each base name is joined with each state, as in favorite_n.png, which makes twenty images. A
    // missing one makes GetBitmap throw, which fails the test at that point.
    for (const wchar_t* base : {L"favorite", L"ziruder_close", L"transfer", L"dropdown_arrow"})
        for (const wchar_t* state : {L"_n.png", L"_o.png", L"_p.png", L"_f.png", L"_d.png"})
            EXPECT_TRUE(Built().GetBitmap(std::wstring(base) + state, wxBITMAP_TYPE_PNG).IsOk())
                << base << state;
    for (const wchar_t* name : {L"frame.png", L"edit-hover.png", L"band.png"})
        EXPECT_TRUE(Built().GetBitmap(name, wxBITMAP_TYPE_PNG).IsOk()) << name;
    // StatusBusy.ico is left for the size test below: the loader is shared.
    for (const wchar_t* name :
         {L"App.ico", L"StatusOnline.ico", L"StatusAway.ico", L"StatusOffline.ico"})
        EXPECT_TRUE(Built().GetIcon(name, wxBITMAP_TYPE_ICO, -1, -1).IsOk()) << name;
    // GetSoundFile returns a path even for a sound the archive lacks, so the file itself has to be
    // looked for.
    EXPECT_TRUE(fs::is_regular_file(orlisk::ToNarrowString(Built().GetSoundFile(L"ringtone.wav"))));
    EXPECT_TRUE(fs::is_regular_file(orlisk::ToNarrowString(Built().GetSoundFile(L"notify.wav"))));

    auto* frame = new wxFrame(nullptr, wxID_ANY, "animation");
    gui::AnimationCtrl* busy =
        Built().CreateAnimationCtrl(frame, wxID_ANY, L"busy.gif", wxANIMATION_TYPE_GIF);
    EXPECT_EQ(busy->GetFrames().size(), 8u);
    EXPECT_EQ(busy->GetSize(), wxSize(24, 24));
    EXPECT_EQ(busy->GetName(), "animationctrl");
    // Unlike a missing bitmap or icon, a missing animation does not throw: the caller gets a
    // control without frames and of size zero.
    gui::AnimationCtrl* none =
        Built().CreateAnimationCtrl(frame, wxID_ANY, L"missing.gif", wxANIMATION_TYPE_GIF);
    EXPECT_TRUE(none->GetFrames().empty());
    EXPECT_EQ(none->GetSize(), wxSize(0, 0));
    frame->Destroy();
}

// On a screen scaled by two the busy animation shows the frames made at twice its size, each
// screen pixel its own, in the place of the plain animation; it turns while it plays.
TEST(BuiltArchive, TheBusyAnimationIsDrawnForTheScreensScale) {
    const int scale = static_cast<int>(wxDisplay().GetScaleFactor());
    auto* frame = new wxFrame(nullptr, wxID_ANY, "busy", wxPoint(40, 40), wxSize(200, 120));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    gui::AnimationCtrl* busy =
        Built().CreateAnimationCtrl(frame, wxID_ANY, L"busy.gif", wxANIMATION_TYPE_GIF);
    row->Add(busy, 0, wxALL, 16);
    frame->SetSizer(row);
    ASSERT_EQ(busy->GetFrames().size(), 8u);
    for (const wxBitmap& picture : busy->GetFrames()) {
        // At scale 2 a frame holds 48x48 pixels but still takes up 24x24 in the layout.
        EXPECT_EQ(picture.GetScaleFactor(), scale);
        EXPECT_EQ(picture.GetLogicalSize(), wxSize(24, 24));
    }
    // The first frame as the build made it for this scale.
    const fs::path unpacked = orlisk::ToNarrowString(Built().GetTempResourcePath());
    wxImage first;
    // Reads the file from disk without the loader's decoding, as an independent picture to compare
    // with. The call above has unpacked the whole archive, so the file is there.
    ASSERT_TRUE(first.LoadFile((unpacked / (scale >= 2 ? "busy@2x.gif" : "busy.gif")).string(),
                               wxBITMAP_TYPE_GIF, 0));
    ASSERT_EQ(first.GetSize(), wxSize(24 * scale, 24 * scale));
    frame->Show();
    guitest::WaitShown(frame);
    // Stopped, it shows its first frame over the window's colour.
    int unlike = -1;
    // Painting takes a while, so the screen is compared until it fits. A negative count is not
    // accepted as a match, and up to a fiftieth of the pixels may differ: 11 of 576 at scale 1, 46
    // of 2304 at scale 2.
    guitest::PumpUntil([&] {
        unlike = guitest::PixelsUnlike(guitest::ScreenPixelsOf(busy, 1), first,
                                       frame->GetBackgroundColour());
        return unlike >= 0 && unlike <= first.GetWidth() * first.GetHeight() / 50;
    });
    // The result of the wait is not used; checking the last count again makes a failure print how
    // many pixels differed.
    EXPECT_GE(unlike, 0);
    EXPECT_LE(unlike, first.GetWidth() * first.GetHeight() / 50);
    EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "busy-animation.png"));
    busy->Play();
    // Reaching frame 2 shows that the animation moves on by itself, and Stop must then return it
    // to the first frame.
    EXPECT_TRUE(guitest::PumpUntil([busy] { return busy->GetCurrentFrame() == 2; }));
    busy->Stop();
    EXPECT_EQ(busy->GetCurrentFrame(), 0u);
    frame->Destroy();
}

// The texts drawn into the branding images read at 4.5:1 on the band they stand on.
TEST(BuiltArchive, TheBrandingImagesTextsAreReadableOnTheirBand) {
    for (const wchar_t* name : {L"branding_item_bg_logo.png", L"branding_item_bg_poweredby.png"}) {
        const wxImage image = Built().GetBitmap(name, wxBITMAP_TYPE_PNG).ConvertToImage();
        // The limit is the toolkit's own constant, so a change to kMinContrast changes what the
        // images have to meet.
        EXPECT_GE(guitest::ShownContrast(image), gui::Palette::kMinContrast)
            << orlisk::ToNarrowString(name);
    }
}

TEST(BuiltArchive, CachesEachNameAndTypeOnceAndNeverCachesAFailure) {
    // The loader returns references into its cache, so equal addresses mean the same entry. The
    // type is part of the key: the same file asked for as PNG and as ANY gives two entries.
    const wxBitmap& png = Built().GetBitmap(L"frame.png", wxBITMAP_TYPE_PNG);
    const wxBitmap& any = Built().GetBitmap(L"frame.png", wxBITMAP_TYPE_ANY);
    EXPECT_NE(&png, &any);
    EXPECT_EQ(&png, &Built().GetBitmap(L"frame.png", wxBITMAP_TYPE_PNG));
    EXPECT_EQ(png.GetSize(), wxSize(56, 58));

    // The second attempt would return something instead of throwing if the first had left an entry
    // in the cache.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            Built().GetBitmap(L"no-such.png", wxBITMAP_TYPE_PNG);
            ADD_FAILURE() << "no exception";
        } catch (const std::invalid_argument& e) {
            EXPECT_STREQ(e.what(), "Image file no-such.png not found");
        }
    }
    try {
        Built().GetIcon(L"no-such.ico", wxBITMAP_TYPE_ICO, -1, -1);
        ADD_FAILURE() << "no exception";
    } catch (const std::invalid_argument& e) {
        EXPECT_STREQ(e.what(), "Icon file no-such.ico not found");
    }
}

TEST(BuiltArchive, AnIconKeepsTheSizeOfItsFirstRequestAndBundlesCollectEverySize) {
    // This must be the first request for StatusBusy.ico in the whole process, as it settles the
    // size the cache keeps. The later request for 16x16 gets the same 32x32 icon.
    const wxIcon& first = Built().GetIcon(L"StatusBusy.ico", wxBITMAP_TYPE_ICO, 32, 32);
    EXPECT_EQ(first.GetSize(), wxSize(32, 32));
    const wxIcon& again = Built().GetIcon(L"StatusBusy.ico", wxBITMAP_TYPE_ICO, 16, 16);
    EXPECT_EQ(&first, &again);
    EXPECT_EQ(again.GetSize(), wxSize(32, 32));

    const wxIconBundle& bundle = Built().GetIconBundle(L"App.ico", wxBITMAP_TYPE_ICO);
    // Sizes 16, 32 and 48 with their doubles 32, 64 and 96 make five different ones, since 32
    // occurs twice.
    EXPECT_EQ(bundle.GetIconCount(), 5u);
    const wxIconBundle& twice = Built().GetIconBundle(L"App.ico", wxBITMAP_TYPE_ICO);
    EXPECT_EQ(&bundle, &twice);
    EXPECT_EQ(twice.GetIconCount(), 5u);  // same sizes replace each other
    // Each window icon size also at twice its size, for a screen scaled by two.
    for (int size : {16, 32, 48}) {
        for (int side : {size, 2 * size}) {
            // FALLBACK_NONE rules out a nearby or system size, so each size must really be in the
            // bundle.
            EXPECT_EQ(twice.GetIcon(wxSize(side, side), wxIconBundle::FALLBACK_NONE).GetSize(),
                      wxSize(side, side));
        }
    }
    // Relies on the App.ico request above having filled the bundle. On a loader that has no icons
    // yet, the same kind of request throws, as the test with the missing archive shows.
    try {
        Built().GetIconBundle(L"no-such.ico", wxBITMAP_TYPE_ICO);
    } catch (const std::invalid_argument&) {
        ADD_FAILURE() << "a bundle that already holds icons stays valid";
    }
}

// The image source `source` (below the resources folder) as the build's renderer draws it at
// `zoom`, with the state's style sheet when one is named.
wxImage Rendered(const std::string& source, const std::string& style, int zoom) {
    const fs::path sources(DIALCRAFT_RESOURCE_SOURCES);
    // The folder goes when the function returns; by then the picture has been read into memory.
    testsupport::TempDir dir;
    const fs::path out = dir.Path() / "rendered.png";
    std::vector<std::string> argv{"rsvg-convert", "--zoom", std::to_string(zoom), "-o",
                                  out.string()};
    if (!style.empty()) argv.insert(argv.end(), {"--stylesheet", (sources / style).string()});
    argv.push_back((sources / source).string());
    const auto result = testsupport::RunCommand(argv);
    // An EXPECT, because the ASSERT macros return without a value and cannot be used in a function
    // that returns an image. After a failed run the returned image is not valid.
    EXPECT_TRUE(result.Succeeded()) << result.errors;
    wxImage image;
    image.LoadFile(out.string(), wxBITMAP_TYPE_PNG);
    return image;
}

// Pixels whose colour or opacity differ by more than rounding between the two images.
int Differences(const wxImage& a, const wxImage& b) {
    // Images of different size count as differing in every pixel of the first. Returning here also
    // keeps the loop from reading outside the second image.
    if (a.GetSize() != b.GetSize()) return a.GetWidth() * a.GetHeight();
    int differing = 0;
    for (int y = 0; y < a.GetHeight(); ++y) {
        for (int x = 0; x < a.GetWidth(); ++x) {
            // An image without an alpha channel is fully opaque, so it can be compared with one
            // that has it.
            const int alphaA = a.HasAlpha() ? a.GetAlpha(x, y) : 255;
            const int alphaB = b.HasAlpha() ? b.GetAlpha(x, y) : 255;
            // Opacity is compared for every pixel, colour only where both are visible. A
            // difference of 3 steps still passes: 200 against 203 is equal, against 204 it is not.
            bool differs = std::abs(alphaA - alphaB) > 3;
            // The colour of a (nearly) clear pixel is not seen.
            if (alphaA > 16 && alphaB > 16) {
                differs = differs || std::abs(a.GetRed(x, y) - b.GetRed(x, y)) > 3 ||
                          std::abs(a.GetGreen(x, y) - b.GetGreen(x, y)) > 3 ||
                          std::abs(a.GetBlue(x, y) - b.GetBlue(x, y)) > 3;
            }
            if (differs) ++differing;
        }
    }
    return differing;
}

// Whether every 2x2 block is one colour, as when a bitmap is enlarged by doubling its pixels.
bool DoubledPixels(const wxImage& image) {
    // The step of two visits the top left pixel of each block. The bounds leave out an incomplete
    // last row or column: at width 5, x takes the values 0 and 2.
    for (int y = 0; y + 1 < image.GetHeight(); y += 2) {
        for (int x = 0; x + 1 < image.GetWidth(); x += 2) {
            for (const auto& [dx, dy] : {std::pair{1, 0}, std::pair{0, 1}, std::pair{1, 1}}) {
                if (image.GetRed(x, y) != image.GetRed(x + dx, y + dy) ||
                    image.GetGreen(x, y) != image.GetGreen(x + dx, y + dy) ||
                    image.GetBlue(x, y) != image.GetBlue(x + dx, y + dy))
                    return false;
            }
        }
    }
    // A picture of a single colour also ends up here, so the answer tells something only for
    // images with fine detail.
    return true;
}

TEST(BuiltArchive, ImagesAreRenderedFromTheirSourcesForTheScreensScale) {
    const int scale = static_cast<int>(wxDisplay().GetScaleFactor());
    struct Case {
        const wchar_t* name;
        const char* source;
        const char* style;
    };
    // A state image is one drawing with a style sheet per state: transfer_n.png is transfer.svg
    // drawn with n.css. The plain image needs no sheet.
    const Case cases[] = {{L"frame.png", "images/plain/frame.svg", ""},
                          {L"transfer_n.png", "images/states/transfer.svg", "styles/n.css"},
                          {L"favorite_o.png", "images/states/favorite.svg", "styles/o.css"}};
    auto* frame = new wxFrame(nullptr, wxID_ANY, "images", wxPoint(40, 40), wxSize(300, 200));
    auto* row = new wxBoxSizer(wxHORIZONTAL);
    std::vector<wxStaticBitmap*> shown;
    for (const Case& c : cases) {
        const std::string name = orlisk::ToNarrowString(c.name);
        const wxBitmap& bitmap = Built().GetBitmap(c.name, wxBITMAP_TYPE_PNG);
        const wxImage plain = Rendered(c.source, c.style, 1);
        // At scale 1 this equals the plain rendering. At scale 2 it has twice the width and
        // height, drawn anew from the vector source instead of enlarged.
        const wxImage sharp = Rendered(c.source, c.style, scale);
        EXPECT_EQ(bitmap.GetScaleFactor(), scale) << name;
        EXPECT_EQ(bitmap.GetLogicalSize(), wxSize(plain.GetSize())) << name;
        // The size in the layout follows the plain rendering, while the pixels must be those of
        // the rendering for the screen's scale.
        EXPECT_EQ(Differences(bitmap.ConvertToImage(), sharp), 0) << name;
        shown.push_back(new wxStaticBitmap(frame, wxID_ANY, bitmap));
        row->Add(shown.back(), 0, wxALL, 8);
    }
    frame->SetSizer(row);
    frame->Show();
    guitest::WaitShown(frame);
    guitest::AwaitPainted();
    // On the screen: at the plain image's size, with the screen's own pixels in it.
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const std::string name = orlisk::ToNarrowString(cases[i].name);
        const wxBitmap& bitmap = Built().GetBitmap(cases[i].name, wxBITMAP_TYPE_PNG);
        EXPECT_EQ(shown[i]->GetSize(), wxSize(bitmap.GetLogicalSize())) << name;
        const wxRect logical = guitest::ScreenRect(shown[i]);
        // The control's rectangle is in layout units and the capture in screen pixels: at scale 2,
        // a 30x40 control at (10, 20) is captured as 60x80 from (20, 40). Doubled pixels would
        // thus line up with the blocks that DoubledPixels checks.
        const wxImage screen =
            guitest::ScreenImage(wxRect(logical.GetTopLeft() * scale, logical.GetSize() * scale));
        // At scale 1 nothing is enlarged, so there is no doubling to look for.
        if (scale >= 2) {
            EXPECT_FALSE(DoubledPixels(screen)) << name;
        }
    }
    EXPECT_TRUE(guitest::GuiEnvironment::Get().Screenshot(guitest::ArtefactFolder() /
                                                          "images-for-the-scale.png"));
    frame->Destroy();
}

}  // namespace
