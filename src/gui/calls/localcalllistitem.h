#pragma once

#include <array>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <wx/bitmap.h>
#include <wx/colour.h>
#include <wx/dnd.h>
#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/signals2/connection.hpp>
#include <boost/weak_ptr.hpp>

#include "calls/calllistitem.h"
#include "calls/durationticker.h"
#include "calls/sharedcallcards.h"
#include "calls/targetinfopanel.h"
#include "calls/targetinfopaneldelegate.h"
#include "engine/core/contactinfo.h"
#include "engine/core/icallcontrolmanager.h"
#include "engine/media/rtpencryptionlevel.h"
#include "toolkit/menucontent.h"

class wxBitmapButtonEx;
class wxBitmapDropdownButton;
class wxBitmapDropdownMenuEvent;
class wxBitmapGauge;
class wxBoxSizer;
class wxChoice;
class wxCommandEvent;
class wxContextMenuEvent;
class wxGenericStaticBitmap;
class wxStaticBitmap;
class wxStaticBoxSizer;
class wxStaticText;
class wxStaticTextEx;

namespace mdl {
class AsyncExec;
class IAlertHandler;
class Contact;
class IAppStateManager;
class IContactServices;
class IExternalApplicationHelper;
class IIntercomChannel;
class ILocalCallManager;
class INotificationManager;
class IRemoteSettings;
class ISettingsManager;
class IZiruDerManager;
class ZiruDerItem;
struct CallOptions;
struct ContactInfo;
namespace adhocconf {
class IAdHocConfChannel;
}
}  // namespace mdl

namespace gui {

class LocalContactLookup;

// The row of the call list that drives one call on this computer, from the moment the call is
// reported until the list removes it: who calls, the call's state and duration, the buttons
// that fit the state, and the status cards of the call (calling, incoming, failure, transfer,
// hold) in the side panel. Built by the call list, owned by it; GUI thread only, where the
// engine also raises the call's signals.
class LocalCallListItem : public CallListItem, public TargetInfoPanelDelegate {
public:
    // What the row needs of the application; each may be null (its part of the row then does
    // nothing), and each must outlive the row.
    struct Services {
        // Plays the busy and error tones of a failed call.
        mdl::IAlertHandler* alerts = nullptr;
        // Places the call again from a failure card's Retry link.
        mdl::ILocalCallManager* localCalls = nullptr;
        // Tells the row whether another call's transfer is being set up.
        mdl::IAppStateManager* appState = nullptr;
        // The user settings ("/general/show-ext-target").
        mdl::ISettingsManager* settings = nullptr;
        // Where the row's status cards appear.
        boost::weak_ptr<mdl::IZiruDerManager> cards;
        // Shows a failure's details.
        mdl::INotificationManager* notices = nullptr;
        // The call list's local contact cache, for callers that came without a name.
        LocalContactLookup* contacts = nullptr;
        // The flags the next transfer to a picked target carries.
        mdl::CallOptions* callOptions = nullptr;
        // The provisioned answer places and the user's own name; null: none.
        std::function<std::shared_ptr<const mdl::IRemoteSettings>()> remoteSettings{};
        // The account's meet; null: calls cannot be added to one.
        std::shared_ptr<mdl::adhocconf::IAdHocConfChannel> meet{};
        // What the remote-party panel reaches of the account; empty: the row has none.
        std::function<TargetInfoPanel::Services()> remoteParty{};
        // The user's external applications; empty or null: the row has no launch button.
        std::function<mdl::IExternalApplicationHelper*()> applications{};
        // The e-mail and SMS about a diverted call to the colleague it was diverted from.
        struct CallInformation {
            // Whether they are offered now: the user holds the attendant role and the messages
            // are available. Empty: never.
            std::function<bool()> offered{};
            // Composes the e-mail (`email`) or the SMS about `call` to `recipient`.
            std::function<void(bool email, std::shared_ptr<mdl::Contact> recipient,
                               std::shared_ptr<mdl::ILocalCallChannel> call)>
                compose{};
            // Where the colleague's card comes from; null: the recipient has none.
            std::function<mdl::IContactServices*()> contacts{};
        };
        CallInformation callInformation{};
        // Whether the application shows its attendant view now, where the remote-party panel of
        // the user a call was meant for can be opened. Empty: never.
        std::function<bool()> attendantView{};
        // The user's registered devices as call control last listed them, where a call on
        // another of the user's devices can be moved. Empty: none.
        std::function<std::vector<mdl::callcontrol::ICallControlManager::RegisteredDevice>()>
            registeredDevices{};
        // The application's name, which names this computer among the devices.
        std::wstring applicationName{};
        // The cards the rows of one list share; copies of these services share them.
        std::shared_ptr<SharedCallCards> sharedCards = std::make_shared<SharedCallCards>();
    };

    using RegisteredDevice = mdl::callcontrol::ICallControlManager::RegisteredDevice;
    // A registered device of the user as call control lists it.
    struct Device {
        std::wstring address;
        std::wstring type;
        std::wstring name;
    };

    // Takes a dropped call row's payload: the id of the call dragged onto this row, resolved
    // among the calls on this computer only when it is dropped.
    class DropTarget : public wxDropTarget {
    public:
        explicit DropTarget(LocalCallListItem& row);
        wxDragResult OnEnter(wxCoord x, wxCoord y, wxDragResult suggested) override;
        wxDragResult OnDragOver(wxCoord x, wxCoord y, wxDragResult suggested) override;
        bool OnDrop(wxCoord x, wxCoord y) override;
        wxDragResult OnData(wxCoord x, wxCoord y, wxDragResult suggested) override;
        // The transfer of the call the received payload names to the row's call; "none" when
        // that call is gone, is the row's own or cannot be transferred now.
        wxDragResult TransferReceivedCall(wxDragResult suggested);

    private:
        LocalCallListItem& m_row;
    };

    // Titles and sentences of a failed call for the user.
    struct FailureText {
        std::wstring title;
        std::wstring sentence;
        std::wstring details;
    };

    // Command ids the row's buttons share with its menus.
    enum CommandId : int {
        kAnswerId = 6999,
        kRecordId = 7099,
        kHangupId = 7199,
        kHoldId = 7299,
        kTransferHereId = 7399,
        kParkId = 7899,
        kAddToMeetId = 7999,
        kTransferId = 8099,
        kMoveId = 8199,
        kRingerId = 9199,
        kLaunchId = 9299,
        // The launch menu's entries, one id each upward from here, as many as there are
        // applications.
        kFirstLaunchEntryId = 1002,
        kDurationId = 6331,
        kKeypadId = 6339
    };

    LocalCallListItem(wxWindow* parent, ListWindow* list,
                      std::shared_ptr<mdl::ILocalCallChannel> channel, bool ownDeviceCall,
                      Services services, wxWindowID id = wxID_ANY,
                      const wxPoint& position = wxDefaultPosition,
                      const wxSize& size = wxDefaultSize, long style = wxTAB_TRAVERSAL,
                      const wxString& name = "LocalCallListItem");
    ~LocalCallListItem() override;

    std::shared_ptr<mdl::ILocalCallChannel> GetChannel() const override { return m_channel; }
    bool SetBackgroundColour(const wxColour& colour) override;
    void NotifyClicked(wxMouseEvent& event) override;
    void OnCurrentChanged(bool) override {}
    void OnSelectedChanged(bool selected) override;
    // The remote-party panel changed: the row and the list make room for it.
    void OnTargetInfoPanelUpdated(TargetInfoPanel* panel) override;
    // The row's remote-party panel, made after the event that made the row; null until then and
    // when the row has none.
    TargetInfoPanel* GetTargetInfoPanel() const { return m_targetInfoPanel; }

    // Texts derived from the call.
    // The translation catalogue's text for `text`.
    static std::wstring Tr(const std::wstring& text);
    // Fills the outputs the status code has words for; the others keep what they held.
    static void GetFailureText(int status, const std::wstring& reason, FailureText& out);
    // The characters between the last pair of double quotes, pairing quotes left to right.
    static std::wstring ExtractQuotedName(const std::wstring& text);
    // "Duration: HH:MM:SS", hours unbounded.
    static std::wstring FormatDuration(const boost::posix_time::time_duration& duration);
    std::wstring GetStatusText() const;
    // The user the caller dialled first, in name-address form; empty when unknown.
    std::string GetInitialTargetUser() const;

    // Display.
    void OnStateChanged(const std::shared_ptr<mdl::ILocalCallChannel>& channel);
    void OnTerminated();
    void UpdateControls();
    void UpdateLockImage(mdl::RTPEncryptionLevel level);
    void OnDurationChanged(const boost::posix_time::time_duration& duration);
    void SetRingerMuteLook();
    void SetRingerUnmuteLook();
    void OnTransferPendingStarted();
    void OnTransferPendingEnded();
    void OnShowExtTargetChanged();

    // A numbered operation of the view's Call menu (`MenuCallOperation`); it acts only when the
    // call allows it now, and operations the row has no action for do nothing.
    void DoCallAction(int operation);
    // The actions of the menus, the numbered operations and the card links: each acts only
    // when the call allows it now.
    void DoAnswer();
    void DoHangup();
    void DoHoldResume();
    void DoToggleRecording();
    void DoAddToMeet();
    void DoTransfer(bool bypassDiversion, bool toVoicemail);
    void DoPark();
    void DoRequeue();

    // A one-off card that closes itself after the ZiruDerAutoClose time.
    static void PostCard(const boost::weak_ptr<mdl::IZiruDerManager>& cards,
                         const std::wstring& text, int autoClose, int icon);

    // Transfer.
    static bool IsTransferDiversionBypassEnabled(const mdl::ISettingsManager* settings, int kind);
    bool IsTransferDiversionBypassEnabled() const;
    std::vector<MenuContent> GetTransferMenuContents() const;
    // "Transfer to here": the call being transferred goes to this row's call.
    void TransferHere();
    void CancelTransfer();
    void OnTransferCompleted(long status, const std::wstring& target);
    // The call went to the target of the user's transfer: a card that outlives the row says so.
    void OnTransferSucceeded();

    // Indicators.
    void UpdateNetworkQuality(int percent);
    // Kind 0 empties the line; 1 and 2 show it with the exclamation mark.
    void ShowNotice(int kind, const std::wstring& text);
    void OnNoMicrophoneSignal(bool silent);
    void OnRecordRequestDone(bool start, bool succeeded);
    void OnTextNotice(const std::wstring& text);
    void OnHoldNotice();
    // While the call needs the user's attention the row alternates its colours every 700 ms;
    // even steps show the other colour, odd steps those of the call's state.
    void Blink(int step);
    void StopBlinking();
    bool IsBlinking() const { return m_blinkTimer != nullptr; }
    // The two "Details" arrows of a selected row: the first opens the remote party's card, the
    // second the remote-party panel of the user the call was meant for.
    void ExpandDetails(bool open);
    void ShowTargetInfo(bool open);
    // The first area shows the remote party's card on screen.
    bool AreContactDetailsShown() const;
    bool IsTargetInfoExpanded() const { return m_targetInfoExpanded; }

    // Hand-over.
    // The move choice's text for a registered device; `placeLabel` names an answer place type.
    static std::wstring GetMoveChoiceLabel(
        const Device& device, const std::function<std::wstring(const std::wstring&)>& placeLabel,
        const std::wstring& applicationName);
    // Moves the call to the answer place, or for a call on another device to the registered
    // device, chosen in the move choice.
    void MoveToChosenPlace();
    // The descriptions of the applications that ask for a shortcut in call rows, in list order.
    std::vector<std::wstring> GetShortcutApplications() const;
    // Opens the application of this description for the row's call; a failure is told on a
    // status card.
    void LaunchApplication(const std::wstring& description);

    // What the tests and the call list read of the row.
    wxString GetNameLabel() const;
    wxString GetStatusLabel() const;
    wxString GetDurationLabel() const;
    wxString GetMetaInfoLabel() const;
    wxString GetNoticeLabel() const;
    bool IsNoticeShown() const;
    wxString GetQualityToolTip() const;
    int GetQualityLevel() const;
    const mdl::ZiruDerItem* GetNoMicrophoneCard() const {
        return m_services.sharedCards->GetNoMicrophoneCard(this);
    }
    wxChoice* GetMoveChoice() const { return m_moveChoice; }
    const std::wstring& GetInitialTargetName() const { return m_initialTargetName; }
    const std::optional<mdl::ContactInfo>& GetLocalContact() const { return m_localContact; }
    // The box that offers an e-mail or SMS about a diverted call to the diverting colleague.
    bool IsMessageBoxShown() const;
    wxString GetDivertedLabel() const;
    // Null until the box first shows.
    wxBitmapButtonEx* GetSmsAboutCallButton() const { return m_smsButton; }
    wxBitmapButtonEx* GetEmailAboutCallButton() const { return m_emailButton; }

private:
    // Five images of one button look: normal, pressed, disabled, hover, focus.
    using ImageSet = std::array<wxBitmap, 5>;
    // The call line's buttons in their order on the line.
    enum CallButton {
        kKeypadButton,
        kRecordButton,
        kTransferButton,
        kAddToMeetButton,
        kParkButton,
        kHoldButton,
        kAnswerButton,
        kHangupButton,
        kRingerButton,
        kLaunchButton,
        kCallButtonCount
    };
    // One flag for each of the call line's buttons.
    using CallButtons = std::array<bool, kCallButtonCount>;

    // Layout.
    void BuildControls();
    void BuildTitleLine();
    void BuildDetailsColumn();
    // A "Details" line of the column: its disclosure arrow, whose click runs `toggle`, and the
    // label.
    wxBoxSizer* AddDetailsHeader(wxGenericStaticBitmap*& chevron, const char* name,
                                 void (LocalCallListItem::*toggle)());
    void BuildCallInfoLine(wxBoxSizer* column);
    void BuildTransferHereButton();
    void BuildTargetInfoPanel();
    void BuildCallControls();
    // What waits until the turn after the row was made: its buttons, when it is selected, and
    // its remote-party panel.
    void BuildDeferredControls();
    // The call line with the buttons `shown` and those that hold their places hidden, in the
    // line's order, then the status icons.
    void BuildButtonLine(const CallButtons& shown, const CallButtons& holdingPlaces);
    // Takes the call line out; its windows go after the present event.
    void DropButtonLine();
    void BuildStatusIcons();
    void BuildMessageBox();
    void HideMessageBox();
    // Shows the message box for the diverting party's name when call information is offered;
    // false when it is not, and the box is hidden.
    bool ShowMessageBox(const std::wstring& divertingName);
    void OnEmailBtn();
    void OnSmsBtn();
    void ComposeCallInformation(bool email);
    bool IsCallInformationOffered() const;
    // The colleague the call was diverted from, as a message's recipient; null for a call
    // without diversion or whose first diversion is private.
    std::shared_ptr<mdl::Contact> DivertingRecipient() const;
    wxBitmapButtonEx* NewButton(int id, const std::wstring& imageSet, const std::wstring& toolTip);
    // The button as made so far; null before it was first needed.
    wxWindow* ExistingCallButton(CallButton which) const;
    wxWindow* MakeCallButton(CallButton which);
    // The text colour `colourKey` as readable on every background the row takes.
    wxColour TextColour(const std::wstring& colourKey) const;
    wxStaticTextEx* AddTextEx(const std::wstring& colourKey);
    void ForwardClicks(wxWindow* control);
    void LoadImageSets();

    // State display.
    void ShowCallingCard();
    void ShowIncomingCard();
    void ShowFailureCard();
    void ShowTransferCards();
    void UpdateHoldCard();
    void ShowHoldCard();
    void OnIntercomStateChanged(mdl::IIntercomChannel& intercom);
    // The party as the row names it: the local contacts' name of a caller the server gave
    // none, else the engine's name, else, for a party known by its address alone, its card's.
    std::wstring RemoteDisplayName() const;
    // The calling or ringing card takes a name learnt after it went up.
    void RenameCallCard();
    // The name the server's card of the remote party gives, once the remote-party panel has it;
    // empty otherwise, and for a call meant for another user (the panel shows that user).
    std::wstring PartyCardName() const;

    // Refresh.
    // Whether the remote party has details beside its title; none when the title comes from
    // elsewhere and the details rows stay as they are.
    std::optional<bool> UpdateTitle();
    void UpdateDetailsRows(const std::optional<bool>& withDetails);
    // Shows each details row and area as the flags and the selection say.
    void ApplyDetailsRows();
    void ShowContactDetails();
    void ReleaseContactDetails();
    void OnDetailsChevron();
    void OnTargetInfoChevron();
    bool InAttendantView() const { return m_services.attendantView && m_services.attendantView(); }
    void UpdateMetaInfo();
    void UpdateBackground();
    // The background of the call's present state.
    const wxColour& StateBackground() const;
    // Gives the row's controls its background colour.
    void ColourControls(const wxColour& colour);
    void UpdateButtons();
    void UpdateTransferControls();
    void ShowButton(wxWindow* button, bool show);
    // The buttons the call's state offers.
    CallButtons OfferedCallButtons();
    // Makes the buttons `offered` that are not made yet.
    void MakeCallButtons(const CallButtons& offered);
    void KeepPlaceOnceShown(wxWindow* button);
    wxWindow* TransferControl() const;
    void ApplyImageSet(wxBitmapButtonEx* button, const ImageSet& images,
                       const std::wstring& toolTip);

    // Construction.
    void LookUpLocalContact();
    void OnLocalContactFound(const std::map<std::wstring, mdl::ContactInfo>& found);
    void ConnectChannel();
    void UpdateInitialTargetName();
    void ConnectIndicators();

    // Actions.
    void OnButton(wxCommandEvent& event);
    void OnContextMenu(wxContextMenuEvent& event);
    void OnMenuCommand(wxCommandEvent& event);
    void OnRecordButton();
    void OnAddToMeetButton();
    void OnRingerButton();
    void OnLaunchButton();
    void OnTransferButton();
    void OnTransferMenu(wxBitmapDropdownMenuEvent& event);
    bool CanAddToMeet();

    // Drag and drop.
    void OnMouseMotion(wxMouseEvent& event);
    void StartDrag();

    // Hand-over and indicators.
    void BuildNoticeLine();
    void BuildMoveLine(wxBoxSizer* column);
    void MoveToChosenDevice();
    void MoveToChosenAnswerPlace();
    wxWindow* NewTransferControl();

    Services m_services;
    std::shared_ptr<mdl::ILocalCallChannel> m_channel;
    int m_lastState = 0;
    std::shared_ptr<boost::signals2::scoped_connection> m_stateChangedConnection;
    std::shared_ptr<boost::signals2::scoped_connection> m_terminatedConnection;
    std::shared_ptr<boost::signals2::scoped_connection> m_durationConnection;
    std::shared_ptr<boost::signals2::scoped_connection> m_transferPendingStartedConnection;
    std::shared_ptr<boost::signals2::scoped_connection> m_transferPendingEndedConnection;
    boost::signals2::scoped_connection m_localContactConnection;
    boost::signals2::scoped_connection m_remoteContactConnection;
    std::shared_ptr<boost::signals2::scoped_connection> m_showExtTargetConnection;
    std::vector<std::shared_ptr<boost::signals2::scoped_connection>> m_indicatorConnections;
    std::shared_ptr<boost::signals2::scoped_connection> m_meetChangedConnection;
    std::shared_ptr<boost::signals2::scoped_connection> m_meetRecordingConnection;

    // Controls; children of the row, deleted by the toolkit.
    wxBoxSizer* m_rowSizer = nullptr;
    wxBoxSizer* m_titleSizer = nullptr;
    wxBoxSizer* m_sideSizer = nullptr;
    wxBoxSizer* m_transferHereSizer = nullptr;
    wxBoxSizer* m_detailsColumn = nullptr;
    wxBoxSizer* m_detailsHeader = nullptr;
    wxBoxSizer* m_detailsArea = nullptr;
    wxBoxSizer* m_targetInfoHeader = nullptr;
    wxBoxSizer* m_targetInfoArea = nullptr;
    wxGenericStaticBitmap* m_detailsChevron = nullptr;
    wxGenericStaticBitmap* m_targetInfoChevron = nullptr;
    wxBoxSizer* m_callInfoColumn = nullptr;
    wxStaticText* m_nameText = nullptr;
    wxStaticBitmap* m_assertedIdentityBitmap = nullptr;
    wxStaticText* m_statusText = nullptr;
    wxBitmapButtonEx* m_transferHereButton = nullptr;
    wxBoxSizer* m_addressLine = nullptr;
    wxStaticTextEx* m_addressText = nullptr;
    wxStaticTextEx* m_metaInfoText = nullptr;
    wxStaticBoxSizer* m_messageBox = nullptr;
    wxStaticTextEx* m_divertedText = nullptr;
    wxBitmapButtonEx* m_smsButton = nullptr;
    wxBitmapButtonEx* m_emailButton = nullptr;
    TargetInfoPanel* m_targetInfoPanel = nullptr;
    wxStaticText* m_durationText = nullptr;
    // Puts the duration's text up with the other rows' once a second.
    std::shared_ptr<DurationTicker> m_durationTicker = DurationTicker::Get();
    wxStaticTextEx* m_callInfoText = nullptr;
    // The call buttons' line; null until the details column first shows.
    wxBoxSizer* m_buttonLine = nullptr;
    wxBitmapButtonEx* m_keypadButton = nullptr;
    wxBitmapButtonEx* m_recordButton = nullptr;
    wxBitmapButtonEx* m_transferButton = nullptr;
    wxBitmapDropdownButton* m_transferDropdown = nullptr;
    wxChoice* m_moveChoice = nullptr;
    // The move line's label, when the row built the line.
    wxStaticText* m_moveLabel = nullptr;
    // The registered device of each entry of the move choice, in its order: only for a call on
    // another device.
    std::vector<RegisteredDevice> m_moveDevices;
    // The call's SIP Call-ID as last seen: the dialog that names it may be gone by the time the
    // call reports its end.
    std::wstring m_callId;
    wxBitmapButtonEx* m_moveButton = nullptr;
    wxBoxSizer* m_noticeSizer = nullptr;
    wxStaticBitmap* m_noticeBitmap = nullptr;
    wxStaticTextEx* m_noticeText = nullptr;
    wxBitmapButtonEx* m_addToMeetButton = nullptr;
    wxBitmapButtonEx* m_parkButton = nullptr;
    wxBitmapButtonEx* m_holdButton = nullptr;
    wxBitmapButtonEx* m_answerButton = nullptr;
    wxBitmapButtonEx* m_hangupButton = nullptr;
    wxBitmapButtonEx* m_ringerButton = nullptr;
    wxBitmapButtonEx* m_launchButton = nullptr;
    wxStaticBitmap* m_lockBitmap = nullptr;
    wxBitmapGauge* m_qualityGauge = nullptr;

    ImageSet m_holdImages;
    ImageSet m_resumeImages;
    ImageSet m_recordImages;
    ImageSet m_stopRecordImages;
    ImageSet m_muteRingImages;
    ImageSet m_unmuteRingImages;
    // Closed and open look of the disclosure arrows.
    std::array<wxBitmap, 2> m_chevronImages;

    wxColour m_normalBackground;
    wxColour m_failedBackground;
    wxColour m_connectedBackground;
    bool m_transferPending = false;
    bool m_detailsVisible = false;
    // The turn that made the row is over: selecting it makes its buttons at once.
    bool m_firstTurnOver = false;
    bool m_hasAddressLine = false;
    // The title shows the name of the party's server card.
    bool m_cardNamed = false;
    // The party's name as the calling or ringing card shows it; empty before either is shown.
    std::wstring m_callCardName;
    bool m_ringerMuted = false;
    // What the lock and the quality meter show, kept for a row whose column has not yet shown.
    mdl::RTPEncryptionLevel m_encryptionLevel = mdl::kMediaNotNegotiated;
    int m_qualityPercent = 0;
    bool m_showExtTarget = false;
    bool m_detailsShown = false;
    bool m_detailsExpanded = false;
    bool m_targetInfoExpanded = false;
    // Whether the second details area is on show, for the log.
    bool m_targetInfoShown = false;
    std::optional<mdl::ContactInfo> m_localContact;
    // The remote party's card in the first details area, and the record it shows.
    std::shared_ptr<wxEvtHandler> m_contactDetailsControl;
    std::unique_ptr<mdl::ContactInfo> m_contactDetailsRecord;

    std::unique_ptr<mdl::ZiruDerItem> m_transferHintCard;
    // Whether the call has been connected: the failure cards go the first time only, and the
    // duration shows from then on.
    bool m_connectedOnce = false;
    boost::signals2::scoped_connection m_callCardLinkConnection;
    boost::signals2::scoped_connection m_declineLinkConnection;
    boost::signals2::scoped_connection m_resumeLinkConnection;
    boost::signals2::scoped_connection m_transferCancelLinkConnection;
    std::unique_ptr<mdl::ZiruDerItem> m_callCard;
    std::unique_ptr<mdl::ZiruDerItem> m_holdCard;
    std::unique_ptr<mdl::AsyncExec> m_blinkTimer;
    std::wstring m_statusOverride;
    // The party the transfer under way goes to, as its last outcome named it.
    std::wstring m_transferTarget;
    // A transfer the user started is under way.
    bool m_userTransfer = false;
    std::wstring m_failureTitle;
    std::wstring m_initialTargetName;

    wxDECLARE_EVENT_TABLE();
};

}  // namespace gui
