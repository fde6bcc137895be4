#include "lumbrix/commandbar.h"

#include <spawn.h>
#include <unistd.h>

#include <cwctype>
#include <utility>

#include "lumbrix/answerplacebuttonhandler.h"
#include "lumbrix/commandbarbutton.h"
#include "lumbrix/controlproperty.h"
#include "lumbrix/formattext.h"
#include "lumbrix/loadbuttonpicture.h"
#include "lumbrix/lumbrixexception.h"
#include "lumbrix/messagebox.h"
#include "lumbrix/modulefolder.h"
#include "lumbrix/numberbuttonhandler.h"
#include "platform/com/comerror.h"
#include "platform/com/icommandbarcontrols.h"
#include "platform/com/taskallocator.h"

namespace lumbrix {

namespace {

constexpr int kButtonType = 1;
constexpr int kPopupType = 10;
constexpr guint kUpdateSeconds = 5;
constexpr const wchar_t* kIconOnly = L"1";
// The bar's docking properties, saved under their names in lower case.
constexpr const wchar_t* kPositionKeys[] = {L"Position", L"RowIndex", L"Top", L"Left"};
constexpr const wchar_t* kIconAndCaption = L"3";
constexpr const wchar_t* kCaptionOnly = L"2";

const wchar_t* Flag(bool on) { return on ? L"1" : L"0"; }

// Both may be null, which clears them.
void PutPictures(com::ICommandBarControl& control, com::IPicture* picture, com::IPicture* mask) {
    com::ComPtr<com::ICommandBarControl> held(&control);
    com::ComPtr<com::ICommandBarButton> button;
    com::ThrowIfFailed(held.As(&button), com::ICommandBarButton::kIid);
    com::ThrowIfFailed(button->PutPicture(picture), com::ICommandBarButton::kIid);
    com::ThrowIfFailed(button->PutMask(mask), com::ICommandBarButton::kIid);
}

std::wstring Lower(std::wstring text) {
    for (wchar_t& c : text) c = static_cast<wchar_t>(std::towlower(c));
    return text;
}

}  // namespace

CommandBar::CommandBar(App& app) : app_(app) {}

CommandBar::~CommandBar() {
    StopTimer();
    numberButtons_.clear();
    answerPlaceButtons_.clear();
    // The button holds its listener and the listener the button: a bar that goes without
    // Destroy must still break that cycle, as the number buttons' handlers do.
    if (statusListener_) statusListener_->Destroy();
}

void CommandBar::Init(com::ICommandBar* bar, const std::wstring& barName) {
    if (!bar) throw com::_com_error(com::E_POINTER, com::ICommandBar::kIid);
    section_ = L"commandbar/" + barName;
    offlinePicture_ = LoadButtonPicture("StatusOffline.bmp");
    onlinePicture_ = LoadButtonPicture("StatusOnline.bmp");
    statusMask_ = LoadButtonPicture("StatusOnline_mask.bmp");
    numberPicture_ = LoadButtonPicture("phone_small_n.bmp");
    numberMask_ = LoadButtonPicture("phone_small_n_mask.bmp");
    bar_ = com::ComPtr<com::ICommandBar>(bar);
    com::ICommandBarControls* rawControls = nullptr;
    com::ThrowIfFailed(bar_->GetControls(&rawControls), com::ICommandBar::kIid);
    const auto controls = com::ComPtr<com::ICommandBarControls>::Attach(rawControls);
    status_ = AddControl(*controls.Get(), kButtonType);
    PutControlProperty(*status_.Get(), L"Style", kIconOnly);
    UpdateTooltip();
    PutControlProperty(*status_.Get(), L"Visible", L"1");
    numbers_ = AddControl(*controls.Get(), kPopupType);
    PutControlProperty(*numbers_.Get(), L"Visible", L"1");
    answerPlaces_ = AddControl(*controls.Get(), kPopupType);
    SetContact(nullptr);
    PutControlProperty(*answerPlaces_.Get(), L"Visible", L"0");
    // The chosen answer place is part of what was saved; the first update captions it.
    RestorePosition();
    statusListener_ = com::ComPtr<CommandBarButton>(new CommandBarButton);
    statusListener_->ConnectClick(
        [this](const std::wstring&, const std::wstring&) { OnStatusClick(); });
    statusListener_->SetButton(status_.Get());
    UpdateState(true);
    PutProtection(true);
    timer_ = g_timeout_add_seconds(kUpdateSeconds, &CommandBar::OnTimer, this);
}

gboolean CommandBar::OnTimer(gpointer self) {
    static_cast<CommandBar*>(self)->UpdateState(false);
    return G_SOURCE_CONTINUE;
}

void CommandBar::StopTimer() {
    if (timer_) g_source_remove(std::exchange(timer_, 0));
}

void CommandBar::Destroy() {
    StopTimer();
    try {
        SavePosition();
    } catch (const LumbrixException&) {
        // Settings that cannot be written must not keep the bar on the window.
    }
    numberButtons_.clear();
    answerPlaceButtons_.clear();
    statusListener_->Destroy();
    com::ThrowIfFailed(bar_->Delete(), com::ICommandBar::kIid);
}

void CommandBar::UpdateTooltip() {
    PutControlProperty(*status_.Get(), L"TooltipText",
                       FormatText(app_.GetText(100), app_.GetApplicationName()));
}

void CommandBar::OnStatusClick() {
    std::string program;
    try {
        program = (GetModuleFolder() / "dialcraft").string();
    } catch (const LumbrixException&) {
        return;
    }
    char* argv[] = {program.data(), nullptr};
    pid_t pid = 0;
    if (posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ) != 0) return;
    g_child_watch_add(
        pid, [](GPid child, gint, gpointer) { g_spawn_close_pid(child); }, nullptr);
}

void CommandBar::SavePosition() {
    UserSettings& settings = *app_.GetUserSettings();
    for (const wchar_t* key : kPositionKeys) {
        settings.SetInt(section_, Lower(key), std::stoi(GetControlProperty(*bar_.Get(), key)));
    }
    settings.SetInt(section_, L"position_was_saved", 1);
    settings.SetInt(section_, L"visible", GetControlProperty(*bar_.Get(), L"Visible") == L"1");
    settings.SetString(L"commandbar", L"answer_place_type", answerPlaceType_);
}

void CommandBar::RestorePosition() {
    const UserSettings& settings = *app_.GetUserSettings();
    int value = 0;
    if (settings.GetInt(section_, L"position_was_saved", value) && value != 0) {
        for (const wchar_t* key : kPositionKeys) {
            if (settings.GetInt(section_, Lower(key), value)) {
                PutControlProperty(*bar_.Get(), key, std::to_wstring(value));
            }
        }
    }
    settings.GetString(L"commandbar", L"answer_place_type", L"", answerPlaceType_);
    settings.GetInt(section_, L"visible", 1, value);
    PutControlProperty(*bar_.Get(), L"Visible", Flag(value != 0));
}

com::ComPtr<com::ICommandBarControl> CommandBar::AddControl(com::ICommandBarControls& controls,
                                                            int type) {
    com::ICommandBarControl* raw = nullptr;
    com::ThrowIfFailed(controls.Add(type, true, &raw), com::ICommandBarControls::kIid);
    return com::ComPtr<com::ICommandBarControl>::Attach(raw);
}

void CommandBar::PutProtection(bool on) {
    PutControlProperty(*bar_.Get(), L"Protection", Flag(on));
}

void CommandBar::UpdateState(bool force) {
    try {
        const bool wasSignedIn = signedIn_;
        const App::FoundAppRemote found = app_.FindAppRemote();
        signedIn_ = found.signedIn;
        if (signedIn_) {
            if (app_.FetchTexts(found.remote)) SetContact(contact_ ? &*contact_ : nullptr);
            std::vector<AnswerPlace> places = app_.FetchAnswerPlaces(found.remote);
            if (places != places_) {
                PutProtection(false);
                places_ = std::move(places);
                RebuildAnswerPlaceButtons();
                PutProtection(true);
            }
        }
        if (force || signedIn_ != wasSignedIn) {
            PutProtection(false);
            PutPictures(*status_.Get(), signedIn_ ? onlinePicture_.Get() : offlinePicture_.Get(),
                        statusMask_.Get());
            PutProtection(true);
        }
        UpdateEnabled();
    } catch (const std::exception&) {
        // The next update tries again; the bar keeps what it shows.
    }
}

void CommandBar::UpdateEnabled() {
    PutControlProperty(*numbers_.Get(), L"Enabled", Flag(signedIn_ && contact_));
    PutControlProperty(*answerPlaces_.Get(), L"Enabled", Flag(signedIn_));
}

void CommandBar::SetContact(const ContactRecord* record) {
    if (record && !record->FileAs.empty()) {
        // The record may be the held contact itself.
        ContactRecord copy = *record;
        contact_ = std::move(copy);
        PutControlProperty(*numbers_.Get(), L"Caption",
                           FormatText(app_.GetText(101), contact_->FileAs));
        numberButtons_.clear();
        int index = 1;
        for (const auto* kind :
             {&contact_->business, &contact_->home, &contact_->mobile, &contact_->other}) {
            for (const PhoneEntry& entry : *kind) AddNumberButton(entry, std::to_wstring(index++));
        }
    } else {
        // The old buttons stay; the disabled pop-up keeps them out of reach.
        contact_.reset();
        PutControlProperty(*numbers_.Get(), L"Caption", app_.GetText(102));
    }
    UpdateEnabled();
}

CommandBarButton* CommandBar::AddButton(com::ICommandBarControl& popup, const std::wstring& caption,
                                        const std::wstring& style, const std::wstring& tag,
                                        com::IPicture* picture, com::IPicture* mask) {
    com::ICommandBarControls* rawControls = nullptr;
    com::ThrowIfFailed(popup.GetControls(&rawControls), com::ICommandBarControl::kIid);
    const auto controls = com::ComPtr<com::ICommandBarControls>::Attach(rawControls);
    const auto control = AddControl(*controls.Get(), kButtonType);
    PutControlProperty(*control.Get(), L"Caption", caption);
    PutControlProperty(*control.Get(), L"Style", style);
    if (picture) PutPictures(*control.Get(), picture, mask);
    PutControlProperty(*control.Get(), L"Tag", tag);
    PutControlProperty(*control.Get(), L"Visible", L"1");
    com::ComPtr<CommandBarButton> button(new CommandBarButton);
    try {
        button->SetButton(control.Get());
    } catch (...) {
        control->Delete(false);
        throw;
    }
    return button.Get();
}

void CommandBar::AddNumberButton(const PhoneEntry& entry, const std::wstring& tag) {
    CommandBarButton* button = AddButton(*numbers_.Get(), entry.number, kIconAndCaption, tag,
                                         numberPicture_.Get(), numberMask_.Get());
    numberButtons_.push_back(std::make_shared<NumberButtonHandler>(button, *this));
}

void CommandBar::RebuildAnswerPlaceButtons() {
    answerPlaceButtons_.clear();
    if (places_.empty()) {
        PutControlProperty(*answerPlaces_.Get(), L"Visible", L"0");
        return;
    }
    for (const AnswerPlace& place : places_) {
        CommandBarButton* button =
            AddButton(*answerPlaces_.Get(), FormatText(app_.GetText(103), place.label),
                      kCaptionOnly, place.type, nullptr, nullptr);
        answerPlaceButtons_.push_back(std::make_shared<AnswerPlaceButtonHandler>(button, *this));
    }
    UpdateAnswerPlaceCaption();
    PutControlProperty(*answerPlaces_.Get(), L"Visible", L"1");
}

void CommandBar::UpdateAnswerPlaceCaption() {
    const std::wstring label =
        FindAnswerPlaceLabel(answerPlaceType_).value_or(places_.front().label);
    PutControlProperty(*answerPlaces_.Get(), L"Caption", FormatText(app_.GetText(103), label));
}

std::optional<std::wstring> CommandBar::FindAnswerPlaceLabel(const std::wstring& type) const {
    for (const AnswerPlace& place : places_) {
        if (place.type == type) return place.label;
    }
    return std::nullopt;
}

void CommandBar::PlaceCall(const std::wstring&, const std::wstring& number) {
    const App::FoundAppRemote found = app_.FindAppRemote();
    const std::wstring caption = app_.GetText(105);
    if (!found.remote || !found.signedIn) {
        ShowMessageBox(FormatText(app_.GetText(106), app_.GetApplicationName()), caption);
        return;
    }
    // The program's contract takes task-allocated strings; the type travels as the label.
    wchar_t* calledNumber = com::AllocCoTaskMemString(number);
    if (!calledNumber) throw com::_com_error(com::E_OUTOFMEMORY);
    com::HRESULT hr = com::S_OK;
    if (answerPlaceType_.empty()) {
        hr = found.remote->PlaceCall(calledNumber);
    } else {
        wchar_t* type = com::AllocCoTaskMemString(answerPlaceType_);
        hr =
            type ? found.remote->PlaceCallUsingAnswerPlace(calledNumber, type) : com::E_OUTOFMEMORY;
        com::CoTaskMemFree(type);
    }
    com::CoTaskMemFree(calledNumber);
    if (com::Failed(hr)) ShowMessageBox(app_.GetText(104), caption);
}

void CommandBar::SetAnswerPlaceType(const std::wstring& type, const std::wstring&) {
    answerPlaceType_ = type;
    UpdateAnswerPlaceCaption();
}

}  // namespace lumbrix
