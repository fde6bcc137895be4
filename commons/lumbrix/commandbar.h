#pragma once

#include <glib.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "lumbrix/answerplace.h"
#include "lumbrix/app.h"
#include "lumbrix/bitmappicture.h"
#include "lumbrix/buttonhandler.h"
#include "lumbrix/commandbarbutton.h"
#include "lumbrix/contactrecord.h"
#include "platform/com/comptr.h"
#include "platform/com/icommandbar.h"

namespace lumbrix {

// The add-in's call controls in one mail-client window: a pop-up with a button per number of
// the window's current contact, whose click calls that number through the running program,
// and a pop-up of the program's answer places, whose click chooses the place later calls go
// through. Lives on the mail client's loop.
class CommandBar {
public:
    explicit CommandBar(App& app);
    CommandBar(const CommandBar&) = delete;
    CommandBar& operator=(const CommandBar&) = delete;
    ~CommandBar();

    // Fills `bar` with the status button, whose click starts the program, the numbers pop-up and
    // the answer-place pop-up (hidden until the program offers answer places), restores the
    // position and choice saved under `barName` and updates now and every 5 s on the default GLib
    // context. Raises com::_com_error when the bar refuses, or before anything is added when a
    // button picture cannot be read.
    void Init(com::ICommandBar* bar, const std::wstring& barName);
    // Saves the position and takes the controls and the bar off the window. Raises
    // com::_com_error when the bar refuses.
    void Destroy();
    // Asks the program whether it runs and is signed in and takes over its texts and answer
    // places; a failure ends the update quietly with what it reached. The status picture is set
    // when `force` is or the sign-in changed.
    void UpdateState(bool force);
    void UpdateTooltip();
    // Starts "dialcraft" from the add-in's folder, whether or not it runs: the program lets
    // only one instance live. Whether it starts is not reported.
    void OnStatusClick();
    // Raises LumbrixException when the settings cannot be written.
    void SavePosition();
    void RestorePosition();
    void UpdateEnabled();
    // None, or a contact without a name, clears the contact.
    void SetContact(const ContactRecord* record);
    void AddNumberButton(const PhoneEntry& entry, const std::wstring& tag);
    void RebuildAnswerPlaceButtons();
    void UpdateAnswerPlaceCaption();
    std::optional<std::wstring> FindAnswerPlaceLabel(const std::wstring& type) const;
    // Calls `number`; a refusal, or no signed-in program, is shown in a message box. Raises
    // com::_com_error when the program cannot be looked for, or a control refuses.
    void PlaceCall(const std::wstring& tag, const std::wstring& number);
    void SetAnswerPlaceType(const std::wstring& type, const std::wstring& caption);
    const std::wstring& AnswerPlaceType() const { return answerPlaceType_; }

private:
    static gboolean OnTimer(gpointer self);
    void StopTimer();
    com::ComPtr<com::ICommandBarControl> AddControl(com::ICommandBarControls& controls, int type);
    CommandBarButton* AddButton(com::ICommandBarControl& popup, const std::wstring& caption,
                                const std::wstring& style, const std::wstring& tag,
                                com::IPicture* picture, com::IPicture* mask);
    void PutProtection(bool on);

    App& app_;
    com::ComPtr<BitmapPicture> offlinePicture_;
    com::ComPtr<BitmapPicture> onlinePicture_;
    com::ComPtr<BitmapPicture> statusMask_;
    com::ComPtr<BitmapPicture> numberPicture_;
    com::ComPtr<BitmapPicture> numberMask_;
    std::wstring section_;
    com::ComPtr<com::ICommandBar> bar_;
    com::ComPtr<com::ICommandBarControl> status_;
    com::ComPtr<CommandBarButton> statusListener_;
    com::ComPtr<com::ICommandBarControl> numbers_;
    com::ComPtr<com::ICommandBarControl> answerPlaces_;
    std::optional<ContactRecord> contact_;
    std::vector<std::shared_ptr<ButtonHandler>> numberButtons_;
    std::vector<std::shared_ptr<ButtonHandler>> answerPlaceButtons_;
    std::vector<AnswerPlace> places_;
    std::wstring answerPlaceType_;
    bool signedIn_ = false;
    guint timer_ = 0;
};

}  // namespace lumbrix
