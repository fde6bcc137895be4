#pragma once

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <wx/bitmap.h>

#include "preferences/preferenceservices.h"
#include "preferences/settingspairs.h"
#include "toolkit/outbarpanel.h"

class wxBitmapButtonEx;
class wxChoice;
class wxCommandEvent;
class wxFlexGridSizer;
class wxNotebook;
class wxStaticText;

namespace wave {
class WavePlayer;
}

namespace gui {

// The Options dialog's "Audio" page: the input, output and ringer devices of the speaker and
// headset profiles, listed by the sound server's descriptions, and the ringtone with a test
// ring. Stores nothing itself; the dialog collects its pairs at OK. A ringtone the user picks is
// copied into the ringtones folder at once; the copy it replaces is deleted only when OK stores
// the new choice (CommitRingtone), and copies that Cancel leaves unused go with DiscardRingtone.
// A child of the dialog; GUI thread.
class AudioSettings : public wxOutbarPanel {
public:
    static constexpr int kRingtoneChoiceId = 7100;
    static constexpr int kPlayButtonId = 7101;

    AudioSettings(wxWindow* parent, wxWindowID id, const PreferenceServices& services);
    ~AudioSettings() override;

    SettingsPairs CollectSettings() const;
    void CommitRingtone();
    void DiscardRingtone();

    std::wstring GetDefaultRingtonePath() const;
    std::filesystem::path GetRingtonesFolder() const;
    std::filesystem::path GetRingtonePath(const std::wstring& fileName) const;
    bool IsPlayableSoundFile(const std::wstring& path) const;
    // Takes `path` as the user's own ringtone, as the file dialog's OK does.
    void ChooseRingtoneFile(const std::wstring& path);

    // The profile's three choices: input, output, ringer (0 speaker, 1 headset).
    std::array<wxChoice*, 3> GetDeviceChoices(int profile) const;
    wxNotebook* GetNotebook() const { return notebook_; }
    wxChoice* GetRingtoneChoice() const { return ringtone_; }
    wxBitmapButtonEx* GetPlayButton() const { return play_; }
    bool IsPlaying() const { return playing_; }

private:
    struct Tab {
        wxChoice* input = nullptr;
        wxChoice* output = nullptr;
        wxChoice* ringer = nullptr;
    };

    wxWindow* BuildTab(const wxArrayString& inputs, const wxArrayString& outputs,
                       const std::wstring& profile, Tab& tab);
    wxWindow* BuildRingtoneRow();
    void OnRingtoneChoice(wxCommandEvent& event);
    void OnPlayBtn(wxCommandEvent& event);
    void ShowPlayState();
    void ShowStopState();
    std::uint32_t RingerDevice() const;
    // Copies `source` into the ringtones folder under its own name, through a temporary file;
    // false (told) when it could not.
    bool CopyIntoFolder(const std::filesystem::path& source, const std::filesystem::path& target);
    void SayCopyFailed(const std::filesystem::path& source);

    const PreferenceServices& services_;
    wxNotebook* notebook_ = nullptr;
    std::array<Tab, 2> tabs_;
    wxChoice* ringtone_ = nullptr;
    wxBitmapButtonEx* play_ = nullptr;
    std::array<wxBitmap, 5> playImages_;
    std::array<wxBitmap, 5> stopImages_;
    std::wstring ringtonePath_;
    std::wstring lastFile_;
    bool useStandard_ = true;
    bool playing_ = false;
    int previousSelection_ = 0;
    std::unique_ptr<wave::WavePlayer> testPlayer_;
    // The copy the store names when the page was built, and the copies made since.
    std::filesystem::path storedCopy_;
    std::vector<std::filesystem::path> madeCopies_;
};

}  // namespace gui
