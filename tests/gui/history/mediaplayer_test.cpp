// The history's media player against the lab, signed in as alice: each item's media is fetched
// with the account's ticket into its cache, then played through GStreamer into the test kit's
// PulseAudio null sink, whose monitor is recorded and measured.
#include <gtest/gtest.h>

#include <glib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "baresipphone.h"
#include "engine/core/ivcardcache.h"
#include "engine/history/icommhistorymanager.h"
#include "headlessphone.h"
#include "history/mediaplayer.h"
#include "platform/linux/glibeventloop.h"
#include "signinfixture.h"
#include "support/childprocess.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/pulseaudioserver.h"

namespace {

using namespace std::chrono_literals;
using gui::IMediaPlayer;
using ItemPtr = IMediaPlayer::ItemPtr;

// The pitch of the loud part of a raw 16-bit mono recording [Hz]; 0 when it holds no tone.
int MeasuredFrequency(const std::filesystem::path& raw, int rate) {
    // The pitch comes from counting sign changes between the first and last loud sample, two for
    // each period. One second of 440 Hz at a rate of 8000 gives 8000 samples and about 880
    // changes: 880 / 2 / 1.0 s = 440. A file that cannot be opened reads as empty and ends as 0.
    std::ifstream in(raw, std::ios::binary);
    const std::string bytes{std::istreambuf_iterator<char>(in), {}};
    std::vector<int> samples;
    // Testing i + 1 drops an odd last byte, as a recorder stopped halfway through a sample may
    // leave, and is also right for an empty file.
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
        // The low byte comes first. Without the unsigned casts a byte from 0x80 up would be
        // sign-extended and spoil the high half; the outer cast brings the sign back. Bytes 0x18
        // 0xFC make 0xFC18, which is -1000.
        samples.push_back(static_cast<std::int16_t>(static_cast<unsigned char>(bytes[i]) |
                                                    static_cast<unsigned char>(bytes[i + 1]) << 8));
    }
    // The threshold cuts off the silence recorded before and after the tone, which would otherwise
    // stretch the time and lower the pitch. Samples are held as int, so the absolute value of
    // -32768 does not overflow.
    const auto loud = [](int sample) { return std::abs(sample) > 1000; };
    const auto first = std::find_if(samples.begin(), samples.end(), loud);
    // base() of the reverse iterator points one past the last loud sample, so [first, last) is the
    // loud part. With no loud sample, first is the end and last the beginning, and the next line
    // returns 0 before anything is divided by a zero length.
    const auto last = std::find_if(samples.rbegin(), samples.rend(), loud).base();
    if (first >= last) return 0;
    int crossings = 0;
    for (auto it = first + 1; it != last; ++it) crossings += (*(it - 1) < 0) != (*it < 0);
    const double seconds = static_cast<double>(last - first) / rate;
    return static_cast<int>(crossings / 2.0 / seconds);
}

// The fixture signs in first, since the history, the cache and the call manager all come from the
// account, and connects its recorders before a test can play anything.
struct MediaPlayerTest : signin::SignInTest {
    void SetUp() override {
        ASSERT_TRUE(SignInAndAwait()) << account->GetStateName() << "\n" << Log();
        history = account->GetCommHistoryManager();
        ASSERT_NE(history, nullptr);
        player = std::make_unique<gui::MediaPlayer>(*history, *account->GetVcardCache(),
                                                    account->GetLocalCallManager());
        ASSERT_TRUE(player->IsAvailable()) << "playbin, wavparse and pulsesink are installed";
        // The state is asked for inside the handler, so each entry holds what the player answered
        // at the moment of the signal, not what it says later when a test looks.
        states = player->ConnectStateChanged([this](const ItemPtr& item) {
            changes.push_back({item->itemId, player->GetState(item)});
        });
        failures = player->ConnectLoadFailed(
            [this](const ItemPtr& item) { failedLoads.push_back(item->itemId); });
    }

    // Runs the GUI thread's GLib context (the player's bus) and the account's virtual loop with
    // virtual time kept beside real time, until `done` or the limit.
    bool AwaitPlayer(const std::function<bool()>& done, std::chrono::milliseconds limit = 15s) {
        // Each pass empties the GLib context without blocking, tests the condition, then gives the
        // account's loop a 10 ms step with a predicate that is never true and moves virtual time
        // by the same 10 ms. Skipping either half would leave the player's bus or its timers
        // standing still.
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < deadline) {
            while (g_main_context_iteration(nullptr, FALSE)) {
            }
            if (done()) return true;
            loop.RunUntil([] { return false; }, 10ms);
            loop.AdvanceBy(10ms);
        }
        // One more look, as the last step before the deadline may have brought the condition
        // about.
        return done();
    }

    // A voicemail of the lab with media of `kind`, listed by the service and fetched into the
    // account's cache with the ticket.
    ItemPtr CachedVoicemail(const std::string& kind) {
        // The lab answers the request with the new item's id, which is then the key for finding it
        // in the list.
        const std::int64_t id =
            std::stoll(lab.Admin("POST", "/_admin/history/alice/add?type=VOICEMAIL&media=" + kind));
        history->Refresh(0);
        if (!Await([&] { return history->GetItem(id) != nullptr; })) return nullptr;
        ItemPtr item = history->GetItem(id);
        long status = 0;
        // Connected before the fetch starts, so the result cannot slip by. The scoped connection
        // also ends with this method, which it must, as the handler refers to local variables.
        boost::signals2::scoped_connection fetched =
            history->ConnectItemDataFetched([&](const ItemPtr& done, int, long code) {
                if (done == item) status = code;
            });
        history->FetchItemData(item);
        // A status of 0 means no result came in time; that and any code but 200 fail the test and
        // return null, so callers check the item before they use it.
        if (!Await([&] { return status != 0; }) || status != 200) {
            ADD_FAILURE() << kind << " media fetched with " << status;
            return nullptr;
        }
        return item;
    }

    // Plays the item to its end while the sink's monitor is recorded; the measured pitch.
    int PlayToEndAndMeasure(const ItemPtr& item) {
        // Declared before the recorder and so destroyed after it: the folder must outlive the
        // process that writes into it.
        testsupport::TempDir recording;
        const auto raw = recording.Path() / "monitor.raw";
        // Recording starts before Play so the beginning of the tone is not lost. Rate, channel
        // count and sample format must match what MeasuredFrequency is told and assumes: 8000,
        // mono, 16-bit with the low byte first.
        testsupport::ChildProcess parec(
            {.argv = {"parec", "-d", "test_sink.monitor", "--rate=8000", "--channels=1",
                      "--format=s16le", "--raw", "--latency-msec=20"},
             .outputFile = raw});
        EXPECT_TRUE(player->Play(item));
        // Playing has to be seen first: an item that has not started may also report STOPPED, and
        // the wait for the end would then be over too early.
        EXPECT_TRUE(
            AwaitPlayer([&] { return player->GetState(item) == IMediaPlayer::PLAYER_PLAYING; }));
        // A compressed stream may know its length only once data flows.
        std::int64_t length = 0;
        // The length is kept as it was read during play, so the check after the end does not
        // depend on what the player answers by then.
        EXPECT_TRUE(AwaitPlayer([&] { return (length = player->GetLength(item)) > 0; }));
        EXPECT_TRUE(AwaitPlayer([&] {
            return player->GetState(item) == IMediaPlayer::PLAYER_STOPPED;
        })) << "the end of the media stops the item";
        EXPECT_NEAR(length, 1000, 50) << "one second of tone";
        std::this_thread::sleep_for(200ms);  // the monitor lags the sink
        // The recorder must be finished before its file is read; otherwise the end of the tone
        // could still be missing from it.
        parec.Terminate();
        return MeasuredFrequency(raw, 8000);
    }

    // Members go in reverse order: the connections first, so no signal reaches the vectors once
    // they are gone, then the player, and the sound server after it. The base class with the
    // account goes last, after the player that refers to its managers.
    testsupport::PulseAudioServer pulse;
    // Borrowed from the account and set in SetUp; the fixture does not own it.
    mdl::ICommHistoryManager* history = nullptr;
    std::unique_ptr<gui::MediaPlayer> player;
    struct Change {
        std::int64_t itemId;
        IMediaPlayer::PlayerState state;
        bool operator==(const Change&) const = default;
    };
    // In order of arrival. Tests that care about one step clear it just before that step.
    std::vector<Change> changes;
    std::vector<std::int64_t> failedLoads;
    boost::signals2::scoped_connection states, failures;
};

TEST_F(MediaPlayerTest, EachWavEncodingIsFetchedWithTheTicketAndHeardOnTheSink) {
    struct Case {
        std::string kind;
        int frequency;  // [Hz] the lab's tone for the kind
    };
    // The tones lie 220 Hz apart while the tolerance is a twentieth of the pitch (22, 33 and 44
    // Hz), so a file of the wrong kind cannot pass for the right one.
    const Case cases[] = {{"pcm", 440}, {"mulaw", 660}, {"gsm", 880}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Without this the downloads of the kinds before would be counted too, and the check for
        // exactly one request would fail from the second round on.
        lab.ClearJournal();
        const ItemPtr item = CachedVoicemail(c.kind);
        ASSERT_NE(item, nullptr);
        const auto gets = lab.JournalEntriesUnder("/history-media/");
        ASSERT_EQ(gets.size(), 1u);
        EXPECT_EQ(gets[0].path,
                  "/history-media/" + std::to_string(item->itemId) + "-" + c.kind + ".wav");
        EXPECT_NE(gets[0].query.find("t="), std::string::npos) << "the ticket goes along";

        EXPECT_NEAR(PlayToEndAndMeasure(item), c.frequency, c.frequency / 20);
        EXPECT_EQ(player->GetCurrentItem(), item) << "stays loaded at its end, so Play replays it";
        EXPECT_TRUE(failedLoads.empty());
    }
}

TEST_F(MediaPlayerTest, AFileThatCannotBeDecodedFailsItsLoadAndIsNoLongerCurrent) {
    // The download itself succeeds with 200, as CachedVoicemail demands; the damage only shows
    // when the player tries to decode the cached file.
    const ItemPtr item = CachedVoicemail("corrupt");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(player->Play(item)) << "the load starts; decoding tells later";
    ASSERT_TRUE(AwaitPlayer([&] { return !failedLoads.empty(); }));
    // Comparing the whole list also proves that the failure is reported once and not repeated.
    EXPECT_EQ(failedLoads, std::vector<std::int64_t>{item->itemId});
    EXPECT_EQ(player->GetCurrentItem(), nullptr);
    EXPECT_EQ(player->GetState(item), IMediaPlayer::PLAYER_STOPPED);
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.back(), (Change{item->itemId, IMediaPlayer::PLAYER_STOPPED}));
}

TEST_F(MediaPlayerTest, PauseSeekAndReplayAfterTheEnd) {
    const ItemPtr item = CachedVoicemail("pcm");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(player->Play(item));
    // Pausing at about 300 ms of a one-second tone leaves room on both sides: clearly off the
    // start for the rewind check and well before the end.
    ASSERT_TRUE(AwaitPlayer([&] { return player->GetPosition(item) > 300; }));
    ASSERT_TRUE(player->Pause(item));
    EXPECT_EQ(player->GetState(item), IMediaPlayer::PLAYER_PAUSED);
    EXPECT_EQ(changes.back(), (Change{item->itemId, IMediaPlayer::PLAYER_PAUSED}));
    const std::int64_t paused = player->GetPosition(item);
    // The condition is never true, so this just lets 300 ms pass. A player that had kept running
    // would be some 300 ms further on, far outside the tolerance of 30.
    AwaitPlayer([] { return false; }, 300ms);
    EXPECT_NEAR(player->GetPosition(item), paused, 30) << "a paused item stays put";

    player->Seek(item, 0);
    // The item was paused beyond 300 ms, so a position under 100 can only come from the seek.
    EXPECT_TRUE(AwaitPlayer([&] { return player->GetPosition(item) < 100; })) << "rewound";
    ASSERT_TRUE(player->Play(item));
    EXPECT_EQ(player->GetState(item), IMediaPlayer::PLAYER_PLAYING);
    ASSERT_TRUE(
        AwaitPlayer([&] { return player->GetState(item) == IMediaPlayer::PLAYER_STOPPED; }));

    // Play at the end starts again from the beginning.
    ASSERT_TRUE(player->Play(item));
    EXPECT_EQ(player->GetState(item), IMediaPlayer::PLAYER_PLAYING);
    ASSERT_TRUE(AwaitPlayer([&] { return player->GetPosition(item) > 100; }));
    // The tone lasts about 1000 ms. A position between 100 and 900 shows that play began anew and
    // did not stay at the end.
    EXPECT_LT(player->GetPosition(item), 900);
}

TEST_F(MediaPlayerTest, AnotherItemStopsTheCurrentOneAndOthersGetNeutralAnswers) {
    // Both items are fetched before anything plays, so the switch below is immediate and no
    // download falls between the two.
    const ItemPtr first = CachedVoicemail("pcm");
    const ItemPtr second = CachedVoicemail("mulaw");
    ASSERT_TRUE(first && second);
    ASSERT_TRUE(player->Play(first));
    ASSERT_TRUE(
        AwaitPlayer([&] { return player->GetState(first) == IMediaPlayer::PLAYER_PLAYING; }));

    // Cleared so that the first entry afterwards is the one caused by the switch.
    changes.clear();
    ASSERT_TRUE(player->Play(second));
    ASSERT_FALSE(changes.empty());
    EXPECT_EQ(changes.front(), (Change{first->itemId, IMediaPlayer::PLAYER_STOPPED}))
        << "told while it was still current";
    EXPECT_EQ(player->GetCurrentItem(), second);

    changes.clear();
    EXPECT_EQ(player->GetState(first), IMediaPlayer::PLAYER_STOPPED);
    // An item that is not current has position -1 but length 0, so a caller can tell "not loaded"
    // from a position at the very start.
    EXPECT_EQ(player->GetPosition(first), -1);
    EXPECT_EQ(player->GetLength(first), 0);
    EXPECT_FALSE(player->Pause(first));
    player->Stop(first);
    EXPECT_TRUE(changes.empty()) << "nothing is raised for an item that is not current";

    // The start follows the load by 350 ms, then the ticks come once a second.
    ASSERT_TRUE(AwaitPlayer([&] { return changes.size() >= 2; }, 2500ms));
    EXPECT_EQ(changes[0], (Change{second->itemId, IMediaPlayer::PLAYER_PLAYING}));

    // Reaching the end leaves an item current, whereas Stop lets go of it; so no current item
    // remains here even if the tone has already run out.
    player->Stop(second);
    EXPECT_EQ(player->GetCurrentItem(), nullptr);
    EXPECT_EQ(changes.back(), (Change{second->itemId, IMediaPlayer::PLAYER_STOPPED}));
}

TEST_F(MediaPlayerTest, OnlyCachedVoicemailAndRecordingsPlay) {
    history->Refresh(0);
    // Only the fax is waited for; the other item is looked up once, and the assertion below
    // catches it if it is absent.
    ASSERT_TRUE(Await([&] { return history->GetItem(106) != nullptr; }));
    ItemPtr fax = history->GetItem(106);
    ItemPtr notFetched = history->GetItem(105);
    ASSERT_TRUE(fax && notFetched);
    EXPECT_FALSE(player->Play(fax));
    EXPECT_FALSE(player->Play(notFetched)) << "the player never downloads";
    EXPECT_FALSE(player->Play(nullptr));
    EXPECT_EQ(player->GetCurrentItem(), nullptr);
    EXPECT_TRUE(changes.empty());
}

TEST_F(MediaPlayerTest, TheCurrentItemStopsWhenTheServerNoLongerHoldsIt) {
    const ItemPtr item = CachedVoicemail("pcm");
    ASSERT_NE(item, nullptr);
    ASSERT_TRUE(player->Play(item));
    history->DeleteItem(item->itemId);
    // Deletion is complete once the list no longer finds the item. By then the player must have
    // stopped it and let go of it without any call from the test.
    ASSERT_TRUE(Await([&] { return history->GetItem(item->itemId) == nullptr; }));
    EXPECT_EQ(player->GetCurrentItem(), nullptr);
    EXPECT_EQ(changes.back(), (Change{item->itemId, IMediaPlayer::PLAYER_STOPPED}));
}

// alice's account with its local calls, as the program runs it, and baresip as bob calling in
// through the lab registrar.
struct PlayerCallTest : ::testing::Test {
    // The lab is a member and already up when this body runs. The setting has to be made here,
    // before SetUp signs alice in, so that it is in place at her sign-in.
    PlayerCallTest() {
        // As baresip offers it.
        lab.Admin("POST", "/_admin/configuration",
                  R"({"userId": "alice", "srtpSupport": "mandatory"})");
    }
    void SetUp() override {
        std::string why;
        ASSERT_TRUE(alice.SignIn(why)) << why;
    }

    // alice takes the loop, the lab and the registrar by reference, so they are declared before
    // her and outlive her.
    orlisk::GlibEventLoop loop;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    testsupport::PulseAudioServer pulse;
    e2e::HeadlessPhone alice{loop, lab, registrar, {}};
};

TEST_F(PlayerCallTest, AnIncomingCallPausesThePlayingItemAndNothingResumesIt) {
    mdl::ICommHistoryManager& history = *alice.Account().GetCommHistoryManager();
    // The call manager is the player's link to the calls; the test itself never pauses anything.
    gui::MediaPlayer player(history, *alice.Account().GetVcardCache(), &alice.CallManager());
    const std::int64_t id =
        std::stoll(lab.Admin("POST", "/_admin/history/alice/add?type=RECORDING&media=pcm"));
    history.Refresh(0);
    ASSERT_TRUE(alice.Await([&] { return history.GetItem(id) != nullptr; }, 10s));
    const ItemPtr item = history.GetItem(id);
    long status = 0;
    // No check for the item is needed, as only one is fetched here. A code other than 200 lets the
    // wait run out and is then printed.
    boost::signals2::scoped_connection fetched =
        history.ConnectItemDataFetched([&](const ItemPtr&, int, long code) { status = code; });
    history.FetchItemData(item);
    ASSERT_TRUE(alice.Await([&] { return status == 200; }, 10s)) << status;

    ASSERT_TRUE(player.Play(item));
    ASSERT_TRUE(
        alice.Await([&] { return player.GetState(item) == IMediaPlayer::PLAYER_PLAYING; }, 5s));
    // The player's progress ticks report it playing until the call comes; from the call on,
    // every report says paused.
    std::vector<IMediaPlayer::PlayerState> states;
    boost::signals2::scoped_connection changed = player.ConnectStateChanged(
        [&](const ItemPtr& changedItem) { states.push_back(player.GetState(changedItem)); });
    // The number of reports made when the call is created. The pause has to be the last of them:
    // after two ticks and the pause the value is 3, states[2] is PAUSED, and the two entries
    // before it must not be.
    std::optional<std::size_t> reportsBeforeCall;
    const auto callCreated = alice.CallManager().ConnectCallCreated(
        [&](const auto&) { reportsBeforeCall = states.size(); });
    // bob dials once registered and taking commands, not from its command line while it still
    // starts up; its log says what became of the call when alice does not get it.
    e2e::BaresipPhone bob(registrar, {});
    ASSERT_TRUE(bob.Command("dial", "sip:alice@" + registrar.Domain())) << bob.LogTail();
    ASSERT_TRUE(alice.Await([&] { return alice.Incoming() != nullptr; }, 20s)) << bob.LogTail();
    EXPECT_EQ(player.GetState(item), IMediaPlayer::PLAYER_PAUSED);
    ASSERT_TRUE(reportsBeforeCall.has_value());
    ASSERT_GT(*reportsBeforeCall, 0u) << "the pause was not reported when the call came";
    EXPECT_EQ(states[*reportsBeforeCall - 1], IMediaPlayer::PLAYER_PAUSED);
    EXPECT_EQ(std::count(states.begin(), states.begin() + *reportsBeforeCall - 1,
                         IMediaPlayer::PLAYER_PAUSED),
              0)
        << "paused before the call";
    const std::int64_t paused = player.GetPosition(item);
    // Longer than the one second between ticks, so a player that had resumed would have reported
    // itself playing at least once.
    alice.Await([] { return false; }, 1500ms);
    EXPECT_EQ(player.GetState(item), IMediaPlayer::PLAYER_PAUSED) << "nothing resumes it";
    // The range starts at the pause itself, one before the count, and runs over the reports that
    // came later.
    EXPECT_TRUE(std::all_of(states.begin() + *reportsBeforeCall - 1, states.end(), [](auto state) {
        return state == IMediaPlayer::PLAYER_PAUSED;
    })) << "a report after the call's pause said playing";
    EXPECT_NEAR(player.GetPosition(item), paused, 30);
    EXPECT_EQ(player.GetCurrentItem(), item);
}

}  // namespace
