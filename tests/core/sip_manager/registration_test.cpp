// Registration and OPTIONS through the whole stack: the usage manager on a virtual-time GUI
// loop, the transaction layer and transports on the real stack thread, SIPp registrars over
// loopback TCP.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "platform/threadswitcher.h"
#include "sip_manager/orliskoutofdialoghandler.h"
#include "sip_manager/stackthread.h"
#include "sipstack/clientregistration.h"
#include "sipstack/clientregistrationhandler.h"
#include "sipstack/dialogusagemanager.h"
#include "sipstack/headertypes.h"
#include "sipstack/postingtransactionlayer.h"
#include "sipstack/appdialogset.h"
#include "sipstack/security.h"
#include "sipstack/selectinterruptor.h"
#include "sipstack/sipmessage.h"
#include "sipstack/sipstack.h"
#include "sipstack/stackloop.h"
#include "sipstack/stacktransportlayer.h"
#include "sipstack/userprofile.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/runcommand.h"
#include "support/tempdir.h"
#include "support/virtualeventloop.h"
#include "support/waituntil.h"

namespace {

using namespace std::chrono_literals;

// HA1 of alice in realm lab.test with password "secret": md5("alice:lab.test:secret").
const std::string kAliceHa1 = "88f0cf0031733b0e857c3421ef2d08b1";
const std::string kInstance = "<urn:uuid:f81d4fae-7dec-11d0-a765-00a0c91e6bf6>";

// What the usage manager reported, in order.
class Recorder : public sip::ClientRegistrationHandler {
public:
  void onSuccess(sip::ClientRegistrationHandle handle, const sip::SipMessage& response) override {
    mHandle = handle;
    add("success " + code(response));
  }
  void onRemoved(sip::ClientRegistrationHandle, const sip::SipMessage& response) override {
    add("removed " + code(response));
  }
  int onRequestRetry(sip::ClientRegistrationHandle, int, const sip::SipMessage& response) override {
    add("retry? " + code(response));
    return -1;
  }
  void onFailure(sip::ClientRegistrationHandle, const sip::SipMessage& response) override {
    add("failure " + code(response));
  }
  void onFlowTerminated(sip::ClientRegistrationHandle) override { add("flow terminated"); }

  std::vector<std::string> mEvents;
  sip::ClientRegistrationHandle mHandle;

private:
  static std::string code(const sip::SipMessage& response) {
    return std::to_string(response.header(sip::h_StatusLine).statusCode());
  }
  void add(std::string event) { mEvents.push_back(std::move(event)); }
};

class RegistrationTest : public ::testing::Test {
protected:
  void SetUp() override {
    sip::SipStackOptions options;
    options.dns.nameServers = [] { return std::string("127.0.0.1:") + std::to_string(kNoDnsPort); };
    auto security = std::make_unique<sip::Security>();
    prepareSecurity(*security);
    mStack = std::make_unique<sip::SipStack>(std::move(security), options);
    mStack->addTransport(sip::TransportType::TCP, 5060, sip::IpVersion::V4);
    mStack->addTransport(sip::TransportType::TLS, 5061, sip::IpVersion::V4);
    mLayer = std::make_shared<sip::StackTransportLayer>(*mStack);
    mPosting = std::make_unique<sip::PostingTransactionLayer>(mLayer, mStack->getLoop().GetHandle());
    mDum = std::make_unique<sip::DialogUsageManager>(*mPosting);
    // What the user agent does: every message the stack queues wakes the GUI loop at once.
    mDum->setWakeup([this] {
      mSwitcher.Post([this] {
        while (mDum->process()) {
        }
      });
    });
    mDum->setClientRegistrationHandler(&mRecorder);
    mDum->addOutOfDialogHandler(sip::OPTIONS, &mOptionsHandler);
    mLayer->attach(*mDum);
    mThread = std::make_unique<StackThread>(*mStack, *mDum, mInterruptor);
    mThread->run();
  }

  void TearDown() override {
    mThread.reset();
    if (mLayer) {
      mLayer->detach();
    }
  }

  // Before the stack is made: the CA that TLS registrars are checked against.
  virtual void prepareSecurity(sip::Security&) {}

  // Starts SIPp with `scenario` as a registrar on a free loopback port and waits until it listens.
  std::unique_ptr<testsupport::ChildProcess> startRegistrar(const std::string& scenario) {
    mRegistrarPort = testsupport::FreeLoopbackPort();
    auto sipp = std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
        .argv = {"sipp", "-sf", std::string(SIPP_SCENARIO_DIR "/") + scenario, "-t", "t1", "-i", "127.0.0.1", "-p",
                 std::to_string(mRegistrarPort), "-m", "1", "-nostdin", "-timeout", "20s", "-timeout_error"},
        .workingDirectory = mDir.Path(),
        .logFile = mDir.Path() / (scenario + ".log")});
    const std::string listening = "127.0.0.1:" + std::to_string(mRegistrarPort) + " ";
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return testsupport::RunCommand({"ss", "-ltnH"}).output.find(listening) != std::string::npos; }, 10s))
        << sipp->LogTail();
    return sipp;
  }

  std::shared_ptr<sip::UserProfile> aliceProfile(const std::string& ha1 = kAliceHa1,
                                                 const std::string& domain = "lab.test",
                                                 const std::string& transport = "tcp") {
    auto profile = std::make_shared<sip::UserProfile>();
    profile->setDefaultFrom(sip::NameAddr("sip:alice@" + domain));
    profile->setDigestCredential(domain, "alice", ha1, true);
    profile->setInstanceId(kInstance);
    profile->setClientOutboundEnabled(true);
    profile->setRegId(1);
    profile->setGruuEnabled(true);
    profile->setOutboundProxy(
        sip::Uri("sip:127.0.0.1:" + std::to_string(mRegistrarPort) + ";transport=" + transport));
    return profile;
  }

  void registerAlice(std::shared_ptr<sip::UserProfile> profile, unsigned expires = 0) {
    sip::DialogUsageManager::RegistrationOptions options;
    options.target = profile->getDefaultFrom();
    options.userProfile = std::move(profile);
    options.expires = expires;
    mDum->send(mDum->makeRegistration(std::move(options)));
  }

  // Runs the GUI loop until `count` outcomes have been reported.
  bool awaitEvents(std::size_t count) {
    return mGui.RunUntil([&] { return mRecorder.mEvents.size() >= count; }, 20s);
  }

  static constexpr std::uint16_t kNoDnsPort = 9;

  testsupport::TempDir mDir;
  testsupport::VirtualEventLoop mGui;
  ThreadSwitcher mSwitcher;
  Recorder mRecorder;
  OrliskOutOfDialogHandler mOptionsHandler;
  std::uint16_t mRegistrarPort = 0;
  std::unique_ptr<sip::SipStack> mStack;
  std::shared_ptr<sip::StackTransportLayer> mLayer;
  std::unique_ptr<sip::PostingTransactionLayer> mPosting;
  std::unique_ptr<sip::DialogUsageManager> mDum;
  sip::SelectInterruptor mInterruptor;
  std::unique_ptr<StackThread> mThread;
};

using Events = std::vector<std::string>;

TEST_F(RegistrationTest, RegistersWithAnHa1CredentialThenRefreshesAndRemoves) {
  auto sipp = startRegistrar("register_digest_uas.xml");
  auto profile = aliceProfile();
  registerAlice(profile);
  ASSERT_TRUE(awaitEvents(1)) << sipp->LogTail();
  EXPECT_EQ(mRecorder.mEvents, Events{"success 200"});
  sip::ClientRegistration& registration = *mRecorder.mHandle;
  EXPECT_EQ(registration.expires(), 3600u);
  ASSERT_EQ(registration.myContacts().size(), 1u);
  EXPECT_EQ(registration.myContacts().front().uri().host(), "127.0.0.1");
  EXPECT_EQ(registration.myContacts().front().param(sip::p_instance), kInstance);
  EXPECT_EQ(registration.myContacts().front().param(sip::p_regid), "1");
  ASSERT_TRUE(profile->hasPublicGruu());
  EXPECT_EQ(profile->getPublicGruu().host(), "lab.test");
  EXPECT_NE(profile->getClientOutboundFlowTuple(), 0u);
  EXPECT_EQ(profile->getClientOutboundFlowTuple(), registration.flow());

  // The refresh goes out before the binding's hour is over, with the credential already known.
  mGui.AdvanceBy(3600s * sip::ClientRegistration::kRefreshPercent / 100);
  ASSERT_TRUE(awaitEvents(2)) << sipp->LogTail();
  EXPECT_EQ(mRecorder.mEvents.back(), "success 200");

  mRecorder.mHandle->removeMyBindings();
  ASSERT_TRUE(awaitEvents(3)) << sipp->LogTail();
  EXPECT_EQ(mRecorder.mEvents.back(), "removed 200");
  EXPECT_EQ(sipp->Wait(10s), 0) << sipp->LogTail();
}

TEST_F(RegistrationTest, AWrongCredentialIsReportedAsFailure) {
  auto sipp = startRegistrar("register_digest_uas.xml");
  registerAlice(aliceProfile("0123456789abcdef0123456789abcdef"));
  ASSERT_TRUE(awaitEvents(1)) << sipp->LogTail();
  EXPECT_EQ(mRecorder.mEvents, Events{"failure 401"});
  EXPECT_EQ(sipp->Wait(10s), 0) << sipp->LogTail();
}

TEST_F(RegistrationTest, IntervalTooBriefIsAskedAgainWithMinExpires) {
  auto sipp = startRegistrar("register_423_uas.xml");
  registerAlice(aliceProfile(), 60);
  ASSERT_TRUE(awaitEvents(1)) << sipp->LogTail();
  EXPECT_EQ(mRecorder.mEvents, Events{"success 200"});
  EXPECT_EQ(mRecorder.mHandle->expires(), 7200u);
  EXPECT_EQ(sipp->Wait(10s), 0) << sipp->LogTail();
}

TEST_F(RegistrationTest, ALostConnectionIsReportedAndTheAgentRegistersAgainOverANewOne) {
  auto first = startRegistrar("register_423_uas.xml");
  auto profile = aliceProfile();
  registerAlice(profile, 60);
  ASSERT_TRUE(awaitEvents(1)) << first->LogTail();
  const sip::FlowKey lost = profile->getClientOutboundFlowTuple();
  // SIPp leaves when its scenario ends, closing the connection.
  EXPECT_EQ(first->Wait(10s), 0) << first->LogTail();
  ASSERT_TRUE(awaitEvents(2));
  EXPECT_EQ(mRecorder.mEvents.back(), "flow terminated");
  EXPECT_EQ(profile->getClientOutboundFlowTuple(), 0u);
  EXPECT_TRUE(mRecorder.mHandle.isValid());

  // Registering again is the application's decision; here the test makes it.
  mRecorder.mHandle->end();
  auto second = startRegistrar("register_423_uas.xml");
  profile->setOutboundProxy(sip::Uri("sip:127.0.0.1:" + std::to_string(mRegistrarPort) + ";transport=tcp"));
  registerAlice(profile, 60);
  ASSERT_TRUE(awaitEvents(3)) << second->LogTail();
  EXPECT_EQ(mRecorder.mEvents.back(), "success 200");
  EXPECT_NE(profile->getClientOutboundFlowTuple(), 0u);
  EXPECT_NE(profile->getClientOutboundFlowTuple(), lost);
}

TEST_F(RegistrationTest, MalformedResponsesAreDroppedAndTheRegistrationFailsCleanly) {
  auto sipp = startRegistrar("register_malformed_uas.xml");
  registerAlice(aliceProfile());
  // None of the three answers is taken; the connection's end fails the transaction.
  ASSERT_TRUE(awaitEvents(2)) << sipp->LogTail();
  EXPECT_EQ(mRecorder.mEvents, (Events{"retry? 503", "failure 503"}));
  EXPECT_EQ(sipp->Wait(10s), 0) << sipp->LogTail();
}

TEST_F(RegistrationTest, OptionsFromTheRegistrarAreAnsweredWithOurCapabilities) {
  auto sipp = startRegistrar("register_options_uas.xml");
  registerAlice(aliceProfile());
  ASSERT_TRUE(awaitEvents(1)) << sipp->LogTail();
  // SIPp checks the 200 and its Allow header, then leaves (closing the connection); it exits 0
  // only when they came.
  ASSERT_TRUE(awaitEvents(2)) << sipp->LogTail();
  EXPECT_EQ(mRecorder.mEvents.back(), "flow terminated");
  EXPECT_EQ(sipp->Wait(10s), 0) << sipp->LogTail();
}

// A standard registrar: kamailio on loopback, TCP and TLS, digest against stored HA1s (alice,
// password "secret", realm 127.0.0.1), with a certificate for 127.0.0.1 made by the test and
// trusted by the stack through a hashed CA folder.
class KamailioRegistrationTest : public RegistrationTest,
                                 public ::testing::WithParamInterface<std::string> {
protected:
  static constexpr const char* kHa1 = "18af59e93bb3331aac9fe77419a6ec78";

  void prepareSecurity(sip::Security& security) override {
    const auto ca = mDir.Path() / "ca";
    std::filesystem::create_directories(ca);
    const auto made = testsupport::RunCommand(
        {"openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "2", "-subj", "/CN=127.0.0.1",
         "-addext", "subjectAltName=IP:127.0.0.1", "-keyout", (mDir.Path() / "key.pem").string(), "-out",
         (ca / "registrar.pem").string()});
    ASSERT_TRUE(made.Succeeded()) << made.output;
    ASSERT_TRUE(testsupport::RunCommand({"openssl", "rehash", ca.string()}).Succeeded());
    security.setCaDirectory(ca.string());
  }

  std::unique_ptr<testsupport::ChildProcess> startKamailio() {
    const auto db = mDir.Path() / "db";
    std::filesystem::create_directories(db);
    std::filesystem::create_directories(mDir.Path() / "run");
    write(db / "version", "id(int,auto) table_name(string) table_version(int) \n0:subscriber:7\n");
    write(db / "subscriber", std::string("id(int,auto) username(string) domain(string) password(string) "
                                         "ha1(string) ha1b(string) \n1:alice:127.0.0.1:unused:") +
                                 kHa1 + ":" + kHa1 + "\n");
    write(mDir.Path() / "tls.cfg", "[server:default]\nmethod = TLSv1.2+\nverify_certificate = no\n"
                                   "require_certificate = no\nprivate_key = " + (mDir.Path() / "key.pem").string() +
                                   "\ncertificate = " + (mDir.Path() / "ca" / "registrar.pem").string() + "\n");
    mTcpPort = testsupport::FreeLoopbackPort();
    mTlsPort = testsupport::FreeLoopbackPort();
    write(mDir.Path() / "kamailio.cfg", config());
    auto kamailio = std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
        .argv = {"kamailio", "-f", (mDir.Path() / "kamailio.cfg").string(), "-DD", "-E", "-Y",
                 (mDir.Path() / "run").string(), "-P", (mDir.Path() / "run" / "kamailio.pid").string(), "-m", "64",
                 "-M", "8"},
        .workingDirectory = mDir.Path(),
        .logFile = mDir.Path() / "kamailio.log"});
    const std::string listening = "127.0.0.1:" + std::to_string(mTlsPort) + " ";
    EXPECT_TRUE(testsupport::WaitUntil(
        [&] { return testsupport::RunCommand({"ss", "-ltnH"}).output.find(listening) != std::string::npos; }, 10s))
        << kamailio->LogTail();
    mRegistrarPort = GetParam() == "tls" ? mTlsPort : mTcpPort;
    return kamailio;
  }

  std::string config() const {
    const std::string dir = mDir.Path().string();
    return "#!KAMAILIO\ndebug=2\nlog_stderror=yes\nfork=yes\nchildren=2\ntcp_children=2\nauto_aliases=no\n"
           "alias=\"127.0.0.1\"\nlisten=tcp:127.0.0.1:" + std::to_string(mTcpPort) +
           "\nlisten=tls:127.0.0.1:" + std::to_string(mTlsPort) +
           "\nenable_tls=yes\nmpath=\"/usr/lib/x86_64-linux-gnu/kamailio/modules/\"\n"
           "loadmodule \"kex.so\"\nloadmodule \"tm.so\"\nloadmodule \"sl.so\"\nloadmodule \"pv.so\"\n"
           "loadmodule \"maxfwd.so\"\nloadmodule \"textops.so\"\nloadmodule \"siputils.so\"\nloadmodule \"sanity.so\"\n"
           "loadmodule \"usrloc.so\"\nloadmodule \"registrar.so\"\nloadmodule \"db_text.so\"\n"
           "loadmodule \"auth.so\"\nloadmodule \"auth_db.so\"\nloadmodule \"tls.so\"\n"
           "modparam(\"usrloc\", \"db_mode\", 0)\n"
           "modparam(\"auth_db\", \"db_url\", \"text://" + dir + "/db\")\n"
           "modparam(\"auth_db\", \"calculate_ha1\", 0)\n"
           "modparam(\"auth_db\", \"password_column\", \"ha1\")\n"
           "modparam(\"auth_db\", \"load_credentials\", \"\")\n"
           "modparam(\"tls\", \"config\", \"" + dir + "/tls.cfg\")\n"
           "request_route {\n"
           "  if (!mf_process_maxfwd_header(\"10\")) { sl_send_reply(\"483\", \"Too Many Hops\"); exit; }\n"
           "  if (!sanity_check(\"17895\", \"7\")) { exit; }\n"
           "  if (is_method(\"REGISTER\")) {\n"
           "    if (!auth_check(\"$fd\", \"subscriber\", \"1\")) { auth_challenge(\"$fd\", \"0\"); exit; }\n"
           "    consume_credentials();\n"
           "    if (!save(\"location\")) { sl_reply_error(); }\n"
           "    exit;\n"
           "  }\n"
           "  sl_send_reply(\"403\", \"Forbidden\");\n"
           "}\n";
  }

  static void write(const std::filesystem::path& path, const std::string& text) {
    std::ofstream(path) << text;
  }

  std::uint16_t mTcpPort = 0;
  std::uint16_t mTlsPort = 0;
};

TEST_P(KamailioRegistrationTest, RegistersWithAnHa1CredentialAndRemovesTheBinding) {
  auto kamailio = startKamailio();
  auto profile = aliceProfile(kHa1, "127.0.0.1", GetParam());
  registerAlice(profile, 300);
  ASSERT_TRUE(awaitEvents(1)) << kamailio->LogTail();
  EXPECT_EQ(mRecorder.mEvents, Events{"success 200"});
  EXPECT_EQ(mRecorder.mHandle->expires(), 300u);
  EXPECT_EQ(mRecorder.mHandle->myContacts().front().uri().host(), "127.0.0.1");

  mRecorder.mHandle->requestRefresh();
  ASSERT_TRUE(awaitEvents(2)) << kamailio->LogTail();
  EXPECT_EQ(mRecorder.mEvents.back(), "success 200");

  mRecorder.mHandle->removeMyBindings();
  ASSERT_TRUE(awaitEvents(3)) << kamailio->LogTail();
  EXPECT_EQ(mRecorder.mEvents.back(), "removed 200");
}

TEST_P(KamailioRegistrationTest, AWrongCredentialIsReportedAsFailure) {
  auto kamailio = startKamailio();
  registerAlice(aliceProfile("0123456789abcdef0123456789abcdef", "127.0.0.1", GetParam()));
  ASSERT_TRUE(awaitEvents(1)) << kamailio->LogTail();
  EXPECT_EQ(mRecorder.mEvents, Events{"failure 401"});
}

INSTANTIATE_TEST_SUITE_P(Transports, KamailioRegistrationTest, ::testing::Values("tcp", "tls"));

}  // namespace
