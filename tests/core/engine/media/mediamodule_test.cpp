// The media module as the program uses it: this test program links the media layer only, so
// every case here loads the real module from the build tree, in a process of its own.
#include "engine/media/mediamodule.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "engine/core/settingschangeset.h"
#include "engine/media/imediamodule.h"
#include "engine/media/isrtpsession.h"
#include "engine/media/voiceengine.h"
#include "engine/remotesettings/remotesettings.h"
#include "support/mappedobjects.h"
#include "support/memorysettingsmanager.h"
#include "support/tempdir.h"

namespace mdl {
namespace {

using testsupport::IsMapped;

// Two ends of one SRTP stream made by the module, under one key.
bool MakeSrtpPair(std::unique_ptr<ISrtpSession>& sender, std::unique_ptr<ISrtpSession>& receiver) {
    IMediaModule& module = MediaModule::Require();
    const std::string key(30, '\x5a');
    sender = module.CreateSrtpSession();
    receiver = module.CreateSrtpSession();
    return sender->Initialize("AES_CM_128_HMAC_SHA1_80", key, ISrtpSession::Direction::kOutbound) &&
           receiver->Initialize("AES_CM_128_HMAC_SHA1_80", key, ISrtpSession::Direction::kInbound);
}

const char* const kMediaLibraries[] = {"libdialcraft-media.so", "libopus", "libsrtp2", "libspandsp",
                                       "libopencore-amr"};

TEST(MediaModuleTest, TheStackIsMappedOnlyOnceItIsNeeded) {
    for (const char* library : kMediaLibraries) {
        EXPECT_FALSE(IsMapped(library)) << library << " mapped before any media was needed";
    }
    EXPECT_FALSE(IsMapped("libpulse"));
    IMediaModule* module = MediaModule::Get();
    ASSERT_NE(module, nullptr);
    for (const char* library : kMediaLibraries) {
        EXPECT_TRUE(IsMapped(library)) << library;
    }
    // The sound server's library waits for the first sound device.
    EXPECT_FALSE(IsMapped("libpulse"));
    // Once per process.
    EXPECT_EQ(MediaModule::Get(), module);
    EXPECT_EQ(&MediaModule::Require(), module);
}

// What the ringing admission negotiates before any engine exists (without the module) is what
// a live engine from the module negotiates.
TEST(MediaModuleTest, NegotiationWithoutAnEngineMatchesTheEngine) {
    RemoteSettings remote(
        "<user-info><configuration-settings><codecs><codec name=\"opus\"/><codec name=\"G722\"/>"
        "<codec name=\"PCMU\"/><codec name=\"PCMA\"/><codec name=\"CN\"/>"
        "<codec name=\"telephone-event\"/><codec name=\"amr\"/></codecs>"
        "</configuration-settings></user-info>");
    const CodecNegotiator before = VoiceEngine::MakeNegotiator(&remote);
    EXPECT_FALSE(IsMapped("libdialcraft-media.so"));

    // An engine left uninitialised needs no sound device.
    testsupport::MemorySettingsManager settings;
    SettingsChangeSet(settings, 0).SetInt(L"/general/test-mode-no-gips-init", 1);
    VoiceEngine engine(&settings, &remote);
    const auto offered = before.GetSupportedCodecs();
    EXPECT_GE(offered.size(), 5u);
    EXPECT_EQ(offered, engine.Negotiator().GetSupportedCodecs());
}

// SRTP made by the module protects and unprotects across the module's boundary (RFC 3711).
TEST(MediaModuleTest, SrtpSessionsComeFromTheModule) {
    std::unique_ptr<ISrtpSession> sender;
    std::unique_ptr<ISrtpSession> receiver;
    ASSERT_TRUE(MakeSrtpPair(sender, receiver));

    std::vector<unsigned char> packet(12 + 160 + 16, 0);
    packet[0] = 0x80;  // RTP version 2
    packet[1] = 0;     // PCMU
    packet[3] = 1;     // sequence number 1
    packet[11] = 7;    // SSRC 7
    for (int i = 12; i < 12 + 160; ++i) packet[i] = static_cast<unsigned char>(i);
    const std::vector<unsigned char> clear(packet.begin(), packet.begin() + 12 + 160);
    int length = 12 + 160;
    ASSERT_EQ(sender->Protect(packet.data(), &length, false), 0);
    EXPECT_EQ(length, 12 + 160 + 10);  // the 80-bit tag

    std::vector<unsigned char> tampered(packet.begin(), packet.begin() + length);
    tampered[20] ^= 1;
    int tamperedLength = length;
    EXPECT_NE(receiver->Unprotect(tampered.data(), &tamperedLength, false), 0);

    ASSERT_EQ(receiver->Unprotect(packet.data(), &length, false), 0);
    EXPECT_EQ(std::vector<unsigned char>(packet.begin(), packet.begin() + length), clear);
}

// SRTP runs on the libcrypto the process has already: the SRTP library's own primitives (on
// NSS) would load NSS's soft token and set up a new context for every packet.
TEST(MediaModuleTest, SrtpLoadsNoSecondCryptoLibrary) {
    std::unique_ptr<ISrtpSession> sender;
    std::unique_ptr<ISrtpSession> receiver;
    ASSERT_TRUE(MakeSrtpPair(sender, receiver));
    std::vector<unsigned char> packet(12 + 20 + 16, 0);
    packet[0] = 0x80;
    packet[11] = 9;
    int length = 12 + 20;
    ASSERT_EQ(sender->Protect(packet.data(), &length, false), 0);
    ASSERT_EQ(receiver->Unprotect(packet.data(), &length, false), 0);
    EXPECT_EQ(length, 12 + 20);
    EXPECT_TRUE(IsMapped("libcrypto.so"));
    EXPECT_FALSE(IsMapped("libsoftokn3"));
    EXPECT_FALSE(IsMapped("libfreeblpriv3"));
}

// A module that cannot be had is a clear error naming every place looked at, never a crash.
TEST(MediaModuleTest, LoadFailuresNameEachCandidate) {
    testsupport::TempDir folder;
    const auto missing = folder.Path() / "missing" / MediaModule::kFileName;
    const auto notElf = folder.Path() / MediaModule::kFileName;
    std::ofstream(notElf) << "not a shared object\n";
    // A real shared object without the entry point: the C library this program runs on.
    Dl_info info{};
    ASSERT_NE(dladdr(reinterpret_cast<void*>(&dlopen), &info), 0);
    const std::string noEntry = info.dli_fname;

    std::string error;
    EXPECT_EQ(MediaModule::Load({missing, notElf, noEntry}, error), nullptr);
    EXPECT_NE(error.find(missing.string() + ": not found"), std::string::npos) << error;
    EXPECT_NE(error.find(notElf.string()), std::string::npos) << error;
    EXPECT_NE(error.find(noEntry + ": no dialcraft_media_module"), std::string::npos) << error;

    EXPECT_EQ(MediaModule::Load({}, error), nullptr);
    EXPECT_FALSE(error.empty());
}

}  // namespace
}  // namespace mdl
