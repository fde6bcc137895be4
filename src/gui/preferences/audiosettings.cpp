/*
 * Builds the audio page, one tab of device choices for each profile and a ringtone row below, and
 * hands the selections back as settings pairs. Devices are identified by name throughout, and a
 * stored name that is no longer present falls back to the system default entry. A chosen ring file
 * is copied into the ringtones folder at once, before anything is stored, so the page's user must
 * finish with CommitRingtone() or DiscardRingtone() to remove the copies not needed. The ringtone
 * fields are shared by the choice, the play button and CollectSettings().
 */
#include "preferences/audiosettings.h"

#include <clocale>
#include <cstdlib>
#include <system_error>

#include <wx/choice.h>
#include <wx/filedlg.h>
#include <wx/intl.h>
#include <wx/notebook.h>
#include <wx/sizer.h>
#include <wx/stattext.h>
#include <boost/exception/diagnostic_information.hpp>

#include "engine/media/isoundsettings.h"
#include "engine/settings/iappsettingsmanager.h"
#include "orliskutils/logstatement.h"
#include "orliskutils/textconversion.h"
#include "platform/audio/mixerexception.h"
#include "platform/audio/sounddevices.h"
#include "platform/audio/waveexception.h"
#include "platform/audio/waveplayer.h"
#include "preferences/preferencedialog.h"
#include "rpc/server/enginehandler.h"
#include "rpc/server/rpcserver.h"
#include "toolkit/accessibility.h"
#include "toolkit/bitmapbuttonex.h"
#include "toolkit/guiservices.h"
#include "toolkit/iresourceloader2.h"
#include "toolkit/messagedialog.h"
#include "toolkit/palette.h"

namespace gui {

namespace {

orlisk::LogChannel channel(L"unknown");

const wchar_t* const kTextColour = L"preference-dialog-audio-static-text";
// Passed to the wave player whenever RingerDevice() has no usable index.
constexpr std::uint32_t kDefaultDevice = 0xFFFFFFFF;
// The client type the headset integrations sign in with.
constexpr std::int32_t kHeadsetClient = 1;
// These strings are both parts of the settings keys and the untranslated tab titles, so changing
// one would lose the stored devices. Their order is the tab order, with Speaker at 0.
const std::array<const wchar_t*, 2> kProfiles{L"Speaker", L"Headset"};
// Suffixes of the button images. Their order is what ShowPlayState() and ShowStopState() index by:
// normal label, pressed, disabled, current, focus.
const std::array<const char*, 5> kStates{"n", "p", "d", "o", "f"};

// Looked up at each call so that the translation in force is used. When this entry is selected its
// text is stored like a device name; on reading, it matches no device and leads back to the
// default, even if the language has changed since.
wxString SystemDefault() { return _("System default device"); }

// The sound server's sources and sinks, as far as it could be asked; a failure is logged under
// the asking function's name.
void ListDevices(wave::DeviceList& inputs, wave::DeviceList& outputs, const wchar_t* asking) {
    // The inputs are asked first, so they remain usable when only the outputs fail. After a
    // failure an unfilled list stays empty and its choice offers just the default entry.
    try {
        inputs = wave::GetInputDevices();
        outputs = wave::GetOutputDevices();
    } catch (const MixerException& e) {
        ORLISK_LOG(channel, orlisk::sev::message)
            << asking << L": Can't get audio devices: " << e.what();
    }
}

// The default entry is always first, so a choice's position is one more than the position in the
// device list. The device's own index is dropped, since only names are stored.
wxArrayString Entries(const wave::DeviceList& devices) {
    wxArrayString entries;
    entries.Add(SystemDefault());
    for (const auto& [index, name] : devices) entries.Add(name);
    return entries;
}

// Takes the first match. Without one the selection is left as it was, which for a newly filled
// choice means none.
void SelectIgnoringCase(wxChoice* choice, const std::wstring& text) {
    for (unsigned i = 0; i < choice->GetCount(); ++i) {
        if (choice->GetString(i).IsSameAs(text, false)) {
            choice->SetSelection(static_cast<int>(i));
            return;
        }
    }
}

std::wstring Selected(const wxChoice* choice) {
    const int index = choice->GetSelection();
    return index == wxNOT_FOUND ? std::wstring() : choice->GetString(index).ToStdWstring();
}

// Either name may contain the other, because the two sources can differ in detail: "Headset 20"
// claims "Headset 20 Mono", and the reverse holds too. An empty claimant is refused first, as an
// empty string is found in every text; the caller rules out an empty device for the same reason.
bool Claims(const std::string& claimant, const std::string& device) {
    return !claimant.empty() && (claimant.find(device) != std::string::npos ||
                                 device.find(claimant) != std::string::npos);
}

// Converts in the current C locale, in two passes: the first only measures, the second fills a
// string of exactly that length. A character the locale cannot express makes the whole result
// empty, not shortened.
std::string ToMultibyte(const std::wstring& text) {
    std::mbstate_t state{};
    const wchar_t* source = text.c_str();
    const std::size_t length = std::wcsrtombs(nullptr, &source, 0, &state);
    if (length == static_cast<std::size_t>(-1)) return {};
    std::string result(length, '\0');
    source = text.c_str();
    std::wcsrtombs(result.data(), &source, length, &state);
    return result;
}

// Whether a connected headset integration names the device as its own.
bool IsCallControlDevice(const std::wstring& name) {
    const std::string device = ToMultibyte(name);
    if (device.empty()) return false;
    bool found = false;
    api::RpcServer::instance().forEachHandler([&](api::EngineHandler& handler) {
        // The walk visits the remaining handlers even after a match, so this test keeps a later
        // one from overwriting the result.
        if (found || handler.getClientType() != kHeadsetClient) return;
        found = Claims(handler.getProductName(), device) || Claims(handler.getClientName(), device);
    });
    return found;
}

// One "empty cell | hint" row under a device choice, shown while the device has call control.
class HintRow {
public:
    HintRow(wxWindow* parent, wxFlexGridSizer* grid)
        : cell_(new wxStaticText(parent, wxID_ANY, "")),
          hint_(new wxStaticText(parent, wxID_ANY, "")) {
        // Both cells are added, even though one stays empty, because the two-column grid fills its
        // cells in the order of the Add calls.
        for (wxStaticText* text : {cell_, hint_}) {
            text->SetForegroundColour(
                Palette::Current().Ink(kTextColour, *wxBLACK, text->GetBackgroundColour()));
            grid->Add(text);
        }
    }
    // Shows or hides both cells together, so the grid gives the row no height while there is
    // nothing to say. The caller has to lay the page out again afterwards.
    void Update(const std::wstring& device) {
        const bool shown = IsCallControlDevice(device);
        hint_->SetLabel(shown ? _("Provides call control capabilities e.g. Answer and hangup.")
                              : wxString());
        cell_->Show(shown);
        hint_->Show(shown);
    }

private:
    // The parent window owns both texts; this object only points to them.
    wxStaticText* cell_;
    wxStaticText* hint_;
};

}  // namespace

AudioSettings::AudioSettings(wxWindow* parent, wxWindowID id, const PreferenceServices& services)
    : wxOutbarPanel(parent, id, wxDefaultPosition, wxDefaultSize, wxTAB_TRAVERSAL | wxBORDER_NONE),
      services_(services) {
    wave::DeviceList inputs;
    wave::DeviceList outputs;
    // Asked once and used to fill the choices of both tabs. BuildTab() has the stored names
    // checked against a separate, fresh listing.
    ListDevices(inputs, outputs, L"AudioSettings::AudioSettings");
    auto* column = new wxBoxSizer(wxVERTICAL);
    notebook_ = new wxNotebook(this, wxID_ANY);
    for (std::size_t i = 0; i < kProfiles.size(); ++i) {
        wxWindow* page = BuildTab(Entries(inputs), Entries(outputs), kProfiles[i], tabs_[i]);
        notebook_->AddPage(page, wxGetTranslation(kProfiles[i]));
    }
    // A missing profile counts as Speaker, and any other stored text opens the Headset tab.
    // CollectSettings() does not write this key, so merely switching tabs leaves the active
    // profile alone.
    const bool speaker = services_.settings->GetString(L"/Audio/Profile", L"Speaker") == L"Speaker";
    notebook_->SetSelection(speaker ? 0 : 1);
    column->Add(notebook_, 1, wxEXPAND | wxALL, 5);
    column->Add(BuildRingtoneRow(), 0, wxEXPAND | wxALL, 5);
    SetSizerAndFit(column);
}

AudioSettings::~AudioSettings() = default;

// Creates one profile's page and leaves its three choices in `tab`, from which CollectSettings()
// later reads.
wxWindow* AudioSettings::BuildTab(const wxArrayString& inputs, const wxArrayString& outputs,
                                  const std::wstring& profile, Tab& tab) {
    const PreferenceDialog::AudioDeviceNames names =
        PreferenceDialog::GetSelectedDeviceNames(*services_.settings, profile);
    auto* page = new wxPanel(notebook_, wxID_ANY);
    auto* grid = new wxFlexGridSizer(2, 5, 10);
    const auto addChoice = [page, grid](const wxString& label, const wxArrayString& entries,
                                        const std::wstring& selected) {
        auto* text = new wxStaticText(page, wxID_ANY, label);
        text->SetForegroundColour(
            Palette::Current().Ink(kTextColour, *wxBLACK, text->GetBackgroundColour()));
        grid->Add(text, 0, wxALIGN_CENTER_VERTICAL);
        auto* choice = new wxChoice(page, wxID_ANY, wxDefaultPosition, wxSize(300, -1), entries);
        LabelAccessible(*text, *choice);
        SelectIgnoringCase(choice, selected);
        grid->Add(choice);
        return choice;
    };
    tab.input = addChoice(_("Input Device"), inputs, names.input);
    // The order of creation is the order on the page: each hint row must be made right after the
    // choice it belongs to. The ringer has no such row.
    auto inputHint = std::make_shared<HintRow>(page, grid);
    tab.output = addChoice(_("Output Device"), outputs, names.output);
    auto outputHint = std::make_shared<HintRow>(page, grid);
    tab.ringer = addChoice(_("Ringer Device"), outputs, names.ringer);
    inputHint->Update(names.input);
    outputHint->Update(names.output);
    // The bound handler holds the shared pointer, which keeps the hint row's object alive after
    // BuildTab() returns. The layout call is needed because showing or hiding the row moves
    // everything below it.
    const auto follow = [page](wxChoice* choice, std::shared_ptr<HintRow> hint) {
        choice->Bind(wxEVT_CHOICE, [page, choice, hint](wxCommandEvent&) {
            hint->Update(Selected(choice));
            page->Layout();
        });
    };
    follow(tab.input, inputHint);
    follow(tab.output, outputHint);
    auto* margin = new wxBoxSizer(wxVERTICAL);
    margin->Add(grid, 0, wxALL, 10);
    page->SetSizer(margin);
    return page;
}

wxWindow* AudioSettings::BuildRingtoneRow() {
    const mdl::IAppSettingsManager& store = *services_.settings;
    auto* row = new wxPanel(this, wxID_ANY);
    auto* sizer = new wxBoxSizer(wxHORIZONTAL);
    auto* label = new wxStaticText(row, wxID_ANY, _("Ringtone"));
    label->SetForegroundColour(
        Palette::Current().Ink(kTextColour, *wxBLACK, label->GetBackgroundColour()));
    sizer->Add(label, 0, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);

    lastFile_ = store.GetString(L"/Audio/Ringer/LastFile", L"");
    ringtonePath_ = store.GetString(L"/Audio/Ringer/Sound", GetDefaultRingtonePath());
    // Only the exact text "false" turns the standard ring off; a missing or unknown value keeps it
    // on.
    useStandard_ = store.GetString(L"/Audio/Ringer/UseStandard", L"true") != L"false";
    // Remembers the file the settings refer to. DiscardRingtone() must spare it, and
    // CommitRingtone() may remove it once another file has taken its place.
    if (!lastFile_.empty()) storedCopy_ = GetRingtonePath(lastFile_);
    ringtone_ = new wxChoice(row, kRingtoneChoiceId);
    LabelAccessible(*label, *ringtone_);
    // The order is a rule the other methods rely on: the default at 0, at most one file at 1, and
    // the choosing entry last. The list therefore has two or three entries.
    ringtone_->Append(_("Default"));
    if (!lastFile_.empty()) ringtone_->Append(lastFile_);
    ringtone_->Append(_("Choose"));
    if (useStandard_)
        ringtone_->SetSelection(0);
    else
        SelectIgnoringCase(ringtone_, lastFile_);
    // Kept so that a file that is refused or cannot be copied can put the choice back where it
    // was.
    previousSelection_ = ringtone_->GetSelection();
    ringtone_->Bind(wxEVT_CHOICE, &AudioSettings::OnRingtoneChoice, this);
    sizer->Add(ringtone_, 1, wxALIGN_CENTER_VERTICAL | wxRIGHT, 5);

    IResourceLoader2& loader = GetResourceLoader();
    for (std::size_t i = 0; i < kStates.size(); ++i) {
        // For the state "p" this loads "play_ring_p.png" and "stop_ring_p.png". Widening byte by
        // byte is enough because the suffixes are plain ASCII.
        const std::string state = std::string("_") + kStates[i] + ".png";
        playImages_[i] = loader.GetBitmap(L"play_ring" + std::wstring(state.begin(), state.end()),
                                          wxBITMAP_TYPE_PNG);
        stopImages_[i] = loader.GetBitmap(L"stop_ring" + std::wstring(state.begin(), state.end()),
                                          wxBITMAP_TYPE_PNG);
    }
    play_ = new wxBitmapButtonEx(row, kPlayButtonId, playImages_[0], wxDefaultPosition,
                                 wxDefaultSize, wxBORDER_NONE);
    // Needs the button to exist, and also sets playing_ to false, from which OnPlayBtn() starts.
    ShowPlayState();
    play_->Bind(wxEVT_BUTTON, &AudioSettings::OnPlayBtn, this);
    sizer->Add(play_, 0, wxALIGN_CENTER_VERTICAL);
    row->SetSizer(sizer);
    return row;
}

// Returns names that can be selected as they are: the stored one if such a device is present now,
// otherwise the default entry. If "Dock" is stored but only "Speakers" is connected, the result is
// the default, while the stored value stays untouched until the pairs are saved. Unlike the
// selection in the choice, this comparison respects case.
PreferenceDialog::AudioDeviceNames PreferenceDialog::GetSelectedDeviceNames(
    const mdl::ISettingsManager& settings, const std::wstring& profile) {
    const std::wstring fallback = SystemDefault().ToStdWstring();
    AudioDeviceNames names{fallback, fallback, fallback};
    wave::DeviceList inputs;
    wave::DeviceList outputs;
    ListDevices(inputs, outputs, L"PreferenceDialog::GetSelectedDeviceNames");
    const auto present = [](const wave::DeviceList& devices, const std::wstring& name) {
        for (const auto& [index, device] : devices)
            if (device == name) return true;
        return false;
    };
    const std::wstring prefix = L"/Audio/" + profile;
    const std::wstring input = settings.GetString(prefix + L"/InputDevice", L"");
    const std::wstring output = settings.GetString(prefix + L"/OutputDevice", L"");
    const std::wstring ringer = settings.GetString(prefix + L"/RingerDevice", L"");
    if (present(inputs, input)) names.input = input;
    if (present(outputs, output)) names.output = output;
    // The ringer is an output as well, so it is looked for among the same devices.
    if (present(outputs, ringer)) names.ringer = ringer;
    return names;
}

// An index outside the tabs throws instead of reading past them; a negative one becomes a huge
// unsigned value and is caught the same way.
std::array<wxChoice*, 3> AudioSettings::GetDeviceChoices(int profile) const {
    const Tab& tab = tabs_.at(static_cast<std::size_t>(profile));
    return {tab.input, tab.output, tab.ringer};
}

// Adds the separator only where it is missing, so "/sounds" and "/sounds/" both give
// "/sounds/ring.wav". An empty folder leaves the bare file name.
std::wstring AudioSettings::GetDefaultRingtonePath() const {
    std::wstring folder = GetResourceLoader().GetSoundsPath();
    if (!folder.empty() && !folder.ends_with(L'/')) folder += L'/';
    return folder + L"ring.wav";
}

// Only names the folder; CopyIntoFolder() creates it when the first file is copied.
std::filesystem::path AudioSettings::GetRingtonesFolder() const {
    return services_.settings->GetSettingsFolder(true) / "ringtones";
}

std::filesystem::path AudioSettings::GetRingtonePath(const std::wstring& fileName) const {
    return GetRingtonesFolder() / fileName;
}

// Asks the sound settings and not the choices on the tabs. A missing provider, a null result and a
// negative index all end at the default device, while an index of 2 is passed on as 2.
std::uint32_t AudioSettings::RingerDevice() const {
    mdl::ISoundSettings* sound = services_.soundSettings ? services_.soundSettings() : nullptr;
    if (sound == nullptr) return kDefaultDevice;
    const int index = sound->GetSoundDeviceIndices().ringer;
    return index < 0 ? kDefaultDevice : static_cast<std::uint32_t>(index);
}

// Opening a player is the test: it is created for the file and dropped at once, and a
// WaveException means the file cannot be used.
bool AudioSettings::IsPlayableSoundFile(const std::wstring& path) const {
    try {
        wave::CreateWavePlayer(path, RingerDevice(), true);
        return true;
    } catch (const wave::WaveException&) {
        return false;
    }
}

void AudioSettings::OnRingtoneChoice(wxCommandEvent&) {
    const int count = static_cast<int>(ringtone_->GetCount());
    const int selected = ringtone_->GetSelection();
    if (selected == wxNOT_FOUND) return;
    if (selected == 0) {
        // lastFile_ is kept, so the file's entry stays in the list and can be picked again.
        ringtonePath_ = GetDefaultRingtonePath();
        useStandard_ = true;
    } else if (selected < count - 1) {
        // With three entries, index 1 is the only one to get here, and it stands for lastFile_.
        // With two, index 1 is already the choosing entry.
        ringtonePath_ = GetRingtonePath(lastFile_).wstring();
        useStandard_ = false;
    } else {
        wxFileDialog dialog(nullptr, _("Open file"), "", "", _("Wav files|*.wav"),
                            wxFD_OPEN | wxFD_FILE_MUST_EXIST, wxDefaultPosition, wxDefaultSize,
                            "filedlg");
        if (dialog.ShowModal() == wxID_OK) {
            // Sets or restores the selection itself, together with previousSelection_, hence the
            // direct return.
            ChooseRingtoneFile(dialog.GetPath().ToStdWstring());
            return;
        }
    }
    previousSelection_ = ringtone_->GetSelection();
}

// Tests the file, copies it, and only then changes the fields, so a failure at either step leaves
// the former ringtone in force and just resets the choice.
void AudioSettings::ChooseRingtoneFile(const std::wstring& path) {
    if (!IsPlayableSoundFile(path)) {
        new MessageDialog(nullptr, _("Unsupported sound format"),
                          _("This sound format is not supported. Try using PCM wav files."), wxOK,
                          wxART_WARNING);
        ringtone_->SetSelection(previousSelection_);
        return;
    }
    const std::filesystem::path source(path);
    const std::wstring name = source.filename().wstring();
    const std::filesystem::path target = GetRingtonePath(name);
    if (!CopyIntoFolder(source, target)) {
        SayCopyFailed(source);
        ringtone_->SetSelection(previousSelection_);
        return;
    }
    // Noted so that a later commit or discard can remove the copy if it is not the one to keep.
    madeCopies_.push_back(target);
    // Three entries mean an earlier file stands at 1; it is taken out first so that the list never
    // offers two. Default, old.wav, Choose becomes Default, new.wav, Choose.
    if (ringtone_->GetCount() == 3) ringtone_->Delete(1);
    ringtone_->Insert(name, 1);
    // Selecting from code sends no choice event, so the fields that OnRingtoneChoice() would set
    // are set here by hand.
    ringtone_->SetSelection(1);
    lastFile_ = name;
    ringtonePath_ = target.wstring();
    useStandard_ = false;
    previousSelection_ = 1;
}

bool AudioSettings::CopyIntoFolder(const std::filesystem::path& source,
                                   const std::filesystem::path& target) {
    std::error_code error;
    // An existing folder is not an error here.
    std::filesystem::create_directories(target.parent_path(), error);
    if (error) return false;
    // A copy cut short must never stand under the name the ring plays.
    const std::filesystem::path temporary =
        target.parent_path() / (L"." + target.filename().wstring() + L".part");
    // For bell.wav the bytes go to ".bell.wav.part" in the same folder. Overwriting replaces what
    // an interrupted copy left behind. The detour also lets a file already in the folder be
    // chosen, since source and target may then be the same.
    std::filesystem::copy_file(source, temporary, std::filesystem::copy_options::overwrite_existing,
                               error);
    // Runs only after a complete copy. Staying within one folder keeps the rename on one file
    // system, where it replaces an existing target in a single step.
    if (!error) std::filesystem::rename(temporary, target, error);
    if (!error) return true;
    ORLISK_LOG(channel, orlisk::sev::error)
        << L"AudioSettings::CopyIntoFolder: " << source.wstring() << L": "
        << orlisk::Utf8ToWideString(error.message());
    // Reuses `error`, so the cause has to be logged before this line.
    std::filesystem::remove(temporary, error);
    return false;
}

void AudioSettings::SayCopyFailed(const std::filesystem::path& source) {
    wxString text = _("The ringtone %1% could not be copied to %2%. The previous ringtone stays.");
    text.Replace("%1%", source.filename().wstring());
    text.Replace("%2%", GetRingtonesFolder().wstring());
    new MessageDialog(nullptr, _("Ringtone not changed"), text, wxOK, wxART_WARNING);
}

// Keeps only the copy lastFile_ names, even while the default ring is selected, because its entry
// is still offered. With a.wav stored and b.wav and then c.wav chosen, a.wav and b.wav are removed
// and c.wav becomes the stored copy. A failed removal is ignored.
void AudioSettings::CommitRingtone() {
    const std::filesystem::path kept =
        lastFile_.empty() ? std::filesystem::path() : GetRingtonePath(lastFile_);
    std::vector<std::filesystem::path> unused = madeCopies_;
    unused.push_back(storedCopy_);
    std::error_code error;
    // The empty path stands for a page that opened without a stored file.
    for (const std::filesystem::path& copy : unused)
        if (!copy.empty() && copy != kept) std::filesystem::remove(copy, error);
    madeCopies_.clear();
    storedCopy_ = kept;
}

void AudioSettings::DiscardRingtone() {
    std::error_code error;
    // The stored copy is spared even if the same name was chosen again on this page, because the
    // settings still refer to it.
    for (const std::filesystem::path& copy : madeCopies_)
        if (copy != storedCopy_) std::filesystem::remove(copy, error);
    madeCopies_.clear();
}

void AudioSettings::OnPlayBtn(wxCommandEvent&) {
    if (playing_) {
        testPlayer_.reset();
        ShowPlayState();
        return;
    }
    try {
        // The old player is released first; by assignment alone it would live until the new one
        // had been created.
        testPlayer_.reset();
        testPlayer_ = wave::CreateWavePlayer(ringtonePath_, RingerDevice(), true);
        // Reached only when the player could be created; a failure goes to the handler below and
        // leaves the button ready to play.
        ShowStopState();
    } catch (const wave::WaveException& e) {
        ShowPlayState();
        ORLISK_LOG(channel, orlisk::sev::message)
            << L"AudioSettings::OnPlayBtn, " << boost::diagnostic_information(e);
    }
}

// The button's look and playing_ change together here and in ShowStopState(), so the next click
// does what the button shows.
void AudioSettings::ShowPlayState() {
    play_->SetBitmapLabel(playImages_[0]);
    play_->SetBitmapPressed(playImages_[1]);
    play_->SetBitmapDisabled(playImages_[2]);
    play_->SetBitmapCurrent(playImages_[3]);
    play_->SetBitmapFocus(playImages_[4]);
    play_->SetToolTip(_("Play ringtone"));
    playing_ = false;
}

void AudioSettings::ShowStopState() {
    play_->SetBitmapLabel(stopImages_[0]);
    play_->SetBitmapPressed(stopImages_[1]);
    play_->SetBitmapDisabled(stopImages_[2]);
    play_->SetBitmapCurrent(stopImages_[3]);
    play_->SetBitmapFocus(stopImages_[4]);
    play_->SetToolTip(_("Stop playing ringtone"));
    playing_ = true;
}

// Writes the keys that GetSelectedDeviceNames() and BuildRingtoneRow() read. Both profiles are
// collected, whichever tab is open, and a choice without a selection yields an empty name, which
// is read back as the default. Files are not touched here; that is left to CommitRingtone().
SettingsPairs AudioSettings::CollectSettings() const {
    SettingsPairs pairs;
    for (std::size_t i = 0; i < kProfiles.size(); ++i) {
        const std::wstring prefix = std::wstring(L"/Audio/") + kProfiles[i];
        pairs.emplace_back(prefix + L"/InputDevice", Selected(tabs_[i].input));
        pairs.emplace_back(prefix + L"/OutputDevice", Selected(tabs_[i].output));
        pairs.emplace_back(prefix + L"/RingerDevice", Selected(tabs_[i].ringer));
    }
    pairs.emplace_back(L"/Audio/Ringer/Sound", ringtonePath_);
    pairs.emplace_back(L"/Audio/Ringer/LastFile", lastFile_);
    pairs.emplace_back(L"/Audio/Ringer/UseStandard", useStandard_ ? L"true" : L"false");
    return pairs;
}

}  // namespace gui
