#include "localapipage.h"

#include <algorithm>
#include <fstream>
#include <sstream>

#include "headlessphone.h"
#include "platform/localapikey.h"
#include "support/freeport.h"
#include "support/labserverprocess.h"
#include "support/readfile.h"

namespace e2e {

LocalApiPage::LocalApiPage() : port_(testsupport::FreeLoopbackPort()) {}

std::string LocalApiPage::Request(HeadlessPhone& phone, const std::string& method,
                                  const std::string& pathAndQuery,
                                  const std::vector<std::string>& curlOptions) {
    const auto out = work_.Path() / ("reply" + std::to_string(++requests_));
    std::vector<std::string> argv{
        "curl", "-s", "-i",   "--raw", "--max-time",
        "10",   "-X", method, "-H",    "X-Dialcraft-Key: " + LocalApiKey::Read(keys_.Path())};
    argv.insert(argv.end(), curlOptions.begin(), curlOptions.end());
    argv.push_back("http://127.0.0.1:" + std::to_string(port_) + pathAndQuery);
    testsupport::ChildProcess curl(
        testsupport::ChildProcess::Options{.argv = argv, .outputFile = out});
    phone.Await([&] { return !curl.IsRunning(); }, std::chrono::seconds(15));
    const std::string reply = testsupport::ReadFile(out);
    const auto body = reply.find("\r\n\r\n");
    return reply.substr(0, reply.find("\r\n")) + "|" +
           (body == std::string::npos ? std::string() : reply.substr(body + 4));
}

void LocalApiPage::Connect(const std::vector<std::string>& actions) {
    std::vector<std::string> argv{
        "/usr/bin/python3", WSPEER_SCRIPT,
        "ws://127.0.0.1:" + std::to_string(port_) + "/ws?key=" + LocalApiKey::Read(keys_.Path())};
    argv.insert(argv.end(), actions.begin(), actions.end());
    socket_.reset();
    std::filesystem::remove(work_.Path() / "socket.out");
    socket_ = std::make_unique<testsupport::ChildProcess>(
        testsupport::ChildProcess::Options{.argv = argv,
                                           .logFile = work_.Path() / "socket.log",
                                           .outputFile = work_.Path() / "socket.out"});
}

bool LocalApiPage::AwaitLines(HeadlessPhone& phone, std::size_t count,
                              std::chrono::milliseconds timeout) {
    return phone.Await([&] { return Received().size() >= count; }, timeout);
}

bool LocalApiPage::AwaitDone(HeadlessPhone& phone, std::chrono::milliseconds timeout) {
    return socket_ && phone.Await([&] { return !socket_->IsRunning(); }, timeout) &&
           socket_->Wait(std::chrono::seconds(1)) == 0;
}

std::vector<std::string> LocalApiPage::Received() const {
    std::vector<std::string> lines;
    std::ifstream in(work_.Path() / "socket.out");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::vector<std::string> LocalApiPage::Browse(HeadlessPhone& phone,
                                              const testsupport::LabServerProcess& lab,
                                              const std::string& origin) {
    // The page posts each outcome to its own origin; waiting for those in the lab's journal,
    // rather than for chromium's virtual time to run out, holds however slowly the API answers.
    const std::string results = "/browser/localapi/result";
    const std::size_t before = lab.JournalEntriesUnder(results).size();
    const auto outcomes = [&] {
        const auto entries = lab.JournalEntriesUnder(results);
        std::vector<std::string> lines;
        for (auto at = entries.begin() + static_cast<std::ptrdiff_t>(before); at != entries.end();
             ++at)
            lines.push_back(at->body);
        return lines;
    };
    // The lab's certificate is the test CA's, which chromium's own store does not hold.
    testsupport::ChildProcess chromium(testsupport::ChildProcess::Options{
        .argv = {"chromium", "--headless", "--no-sandbox", "--disable-gpu",
                 "--ignore-certificate-errors",
                 "--user-data-dir=" + (work_.Path() / "chromium").string(),
                 origin + "/browser/localapi?port=" + std::to_string(port_) +
                     "&key=" + LocalApiKey::Read(keys_.Path())},
        .logFile = work_.Path() / "chromium.log"});
    phone.Await([&] { return outcomes().size() >= 2 || !chromium.IsRunning(); },
                std::chrono::seconds(60));
    auto lines = outcomes();
    if (lines.size() < 2) lines.push_back(chromium.LogTail());
    std::sort(lines.begin(), lines.end());
    return lines;
}

std::string LocalApiPage::LogTail() const { return socket_ ? socket_->LogTail() : std::string(); }

}  // namespace e2e
