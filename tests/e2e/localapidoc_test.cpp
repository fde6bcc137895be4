// The examples of docs/localhttpapi.md, run as written against a headless engine's local web API:
// alice signed in to the lab, her sound settings on a private PulseAudio server. Each shell
// example's reply begins with the status line the document gives after it; each Python example
// prints exactly the text the document gives after it.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/media/audiomanager.h"
#include "headlessphone.h"
#include "localapipage.h"
#include "platform/linux/glibeventloop.h"
#include "platform/localapikey.h"
#include "support/childprocess.h"
#include "support/kamailioserver.h"
#include "support/labserverprocess.h"
#include "support/memorysettingsmanager.h"
#include "support/pulseaudioserver.h"
#include "support/readfile.h"
#include "support/tempdir.h"

namespace {

using namespace std::chrono_literals;

// One example of the document: its language ("sh" or "python"), its code, and the block after it
// ("http": the reply's status line; "text": the whole output).
struct Example {
    std::string language;
    std::string code;
    std::string expected;
    int line = 0;
};

std::vector<Example> Examples(const std::string& document) {
    std::vector<Example> examples;
    std::istringstream in(document);
    std::string line, language, block;
    int number = 0, opened = 0;
    bool inside = false;
    while (std::getline(in, line)) {
        ++number;
        if (!line.starts_with("```")) {
            if (inside) block += line + "\n";
            continue;
        }
        if (!inside) {
            inside = true;
            language = line.substr(3);
            block.clear();
            opened = number;
            continue;
        }
        inside = false;
        if (language == "sh" || language == "python") {
            examples.push_back({language, block, "", opened});
        } else if ((language == "http" || language == "text") && !examples.empty() &&
                   examples.back().expected.empty()) {
            examples.back().expected =
                language == "http" ? block.substr(0, block.find('\n')) : block;
        }
    }
    return examples;
}

class LocalApiDocTest : public ::testing::Test {
protected:
    void SetUp() override {
        audio = std::make_unique<mdl::AudioManager>(store);
        alice = std::make_unique<e2e::HeadlessPhone>(
            loop, lab, registrar,
            e2e::HeadlessPhone::Options{.soundSettings = audio.get(),
                                        .localApiPort = page.Port(),
                                        .localApiKeyFolder = page.KeyFolder()});
        std::string why;
        ASSERT_TRUE(alice->SignIn(why)) << why << "\n" << registrar.Process().LogTail();
    }

    void TearDown() override {
        alice.reset();
        audio.reset();
    }

    // The example's output; the phone's loop runs meanwhile, as the endpoints need it.
    std::string Run(const Example& example) {
        const auto out = work.Path() / ("out" + std::to_string(example.line));
        std::vector<std::string> argv =
            example.language == "sh"
                ? std::vector<std::string>{"bash", "-c", example.code}
                : std::vector<std::string>{"/usr/bin/python3", "-c", example.code};
        testsupport::ChildProcess child(testsupport::ChildProcess::Options{
            .argv = argv,
            .logFile = work.Path() / ("log" + std::to_string(example.line)),
            .outputFile = out,
            .environment = {{"PORT", std::to_string(page.Port())},
                            {"KEY", LocalApiKey::Read(page.KeyFolder())}}});
        EXPECT_TRUE(alice->Await([&] { return !child.IsRunning(); }, 30s)) << child.LogTail();
        EXPECT_EQ(child.Wait(5s), 0) << child.LogTail();
        return testsupport::ReadFile(out);
    }

    orlisk::GlibEventLoop loop;
    testsupport::PulseAudioServer pulse;
    testsupport::LabServerProcess lab;
    testsupport::KamailioServer registrar;
    std::shared_ptr<testsupport::MemorySettingsManager> store =
        std::make_shared<testsupport::MemorySettingsManager>();
    std::unique_ptr<mdl::AudioManager> audio;
    e2e::LocalApiPage page;
    std::unique_ptr<e2e::HeadlessPhone> alice;
    testsupport::TempDir work;
};

TEST_F(LocalApiDocTest, TheDocumentsExamplesAnswerAsItSays) {
    const auto examples = Examples(testsupport::ReadFile(LOCALHTTPAPI_DOC));
    ASSERT_GE(examples.size(), 9u);
    for (const Example& example : examples) {
        SCOPED_TRACE("the example at line " + std::to_string(example.line));
        ASSERT_FALSE(example.expected.empty()) << "no answer follows the example";
        const std::string output = Run(example);
        if (example.language == "sh") {
            EXPECT_EQ(output.substr(0, output.find("\r\n")), example.expected) << output;
        } else {
            EXPECT_EQ(output, example.expected);
        }
    }
}

}  // namespace
