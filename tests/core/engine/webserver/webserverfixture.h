#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/webserver/httpserver.h"
#include "platform/localapikey.h"
#include "support/childprocess.h"
#include "support/freeport.h"
#include "support/runcommand.h"
#include "support/runwhileserving.h"
#include "support/scopedenv.h"
#include "support/tempdir.h"
#include "support/temphome.h"
#include "support/virtualeventloop.h"

namespace testsupport {

using namespace std::chrono_literals;

// A started local web server on a free loopback port, with the user's key, and the clients the
// tests talk to it with (curl and the python WebSocket peer), run while this thread serves the
// endpoints' GUI-thread work.
class WebServerFixture : public ::testing::Test {
protected:
    testsupport::TempHome home;
    testsupport::ScopedEnv env;
    testsupport::TempDir root;
    testsupport::TempDir work;
    testsupport::VirtualEventLoop loop;
    std::shared_ptr<mdl::webserver::HttpServer> server;
    std::uint16_t port = 0;
    std::string key;

    void SetUp() override {
        env.Set("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        std::ofstream(root.Path() / "loading.html") << "<html>loading</html>";
        server = mdl::webserver::HttpServer::Create(Settings(testsupport::FreeLoopbackPort()));
        port = server->Start();
        ASSERT_NE(port, 0);
        key = LocalApiKey::Read();
    }

    mdl::webserver::HttpServerSettings Settings(int first) const {
        mdl::webserver::HttpServerSettings settings;
        settings.port = first;
        settings.address = L"127.0.0.1";
        settings.documentRoot = root.Path().wstring();
        settings.allowedOrigins = {"https://collab.example.com/base/path"};
        return settings;
    }

    std::string Url(const std::string& path) const {
        return "http://127.0.0.1:" + std::to_string(port) + path;
    }

    testsupport::CommandResult Run(const std::vector<std::string>& argv,
                                   std::chrono::milliseconds timeout = 15s) {
        return testsupport::RunWhileServing(loop, argv, timeout);
    }

    // The reply's bytes exactly as they arrived. curl's --max-time (10 s unless `options` give
    // another) bounds the wait; the run's own bound only catches a curl that hangs.
    std::string Curl(const std::string& path, std::vector<std::string> options = {}) {
        std::vector<std::string> argv{"curl", "-s", "-i", "--raw", "--http1.1", "--max-time", "10"};
        argv.insert(argv.end(), options.begin(), options.end());
        argv.push_back(Url(path));
        return Run(argv, 90s).output;
    }

    // An endpoint's reply bytes; only some statuses carry a reason text.
    static std::string JsonReply(const std::string& body) {
        return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
               std::to_string(body.size()) + "\r\n\r\n" + body;
    }
    static std::string TextReply(const std::string& statusLine, const std::string& body) {
        return "HTTP/1.1 " + statusLine +
               "\r\nContent-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) +
               "\r\n\r\n" + body;
    }

    std::string KeyHeader() const { return "X-Dialcraft-Key: " + key; }

    // What the server answers to `request`, sent as it stands over a plain socket (for requests
    // curl will not send), read until the server closes.
    std::string Raw(const std::string& request) {
        return Run({"/usr/bin/python3", "-c",
                    "import socket, sys\n"
                    "s = socket.create_connection(('127.0.0.1', int(sys.argv[1])), timeout=10)\n"
                    "s.sendall(sys.argv[2].encode())\n"
                    "out = b''\n"
                    "while True:\n"
                    "    chunk = s.recv(65536)\n"
                    "    if not chunk: break\n"
                    "    out += chunk\n"
                    "sys.stdout.write(out.decode('latin-1'))\n",
                    std::to_string(port), request})
            .output;
    }

    // The peer's lines; `timeout` bounds its whole run, beyond the waits of its own (a
    // handshake or a send may take up to a minute on a loaded machine).
    std::vector<std::string> WsPeer(const std::string& query, std::vector<std::string> args,
                                    std::chrono::milliseconds timeout = 90s) {
        std::vector<std::string> argv{"/usr/bin/python3", WSPEER_SCRIPT,
                                      "ws://127.0.0.1:" + std::to_string(port) + "/ws" + query};
        argv.insert(argv.end(), args.begin(), args.end());
        const auto result = Run(argv, timeout);
        EXPECT_TRUE(result.Succeeded())
            << (result.exitCode
                    ? "the peer failed: " + result.errors
                    : "the peer did not end within " + std::to_string(timeout.count()) + " ms");
        std::vector<std::string> lines;
        std::istringstream in(result.output);
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }

    std::string KeyQuery() const { return "?key=" + key; }

    // A WebSocket peer running beside the test; its lines go to a file of its own.
    std::unique_ptr<testsupport::ChildProcess> StartPeer(int index, std::vector<std::string> args) {
        std::vector<std::string> argv{
            "/usr/bin/python3", WSPEER_SCRIPT,
            "ws://127.0.0.1:" + std::to_string(port) + "/ws" + KeyQuery()};
        argv.insert(argv.end(), args.begin(), args.end());
        return std::make_unique<testsupport::ChildProcess>(testsupport::ChildProcess::Options{
            .argv = argv,
            .logFile = work.Path() / ("peer" + std::to_string(index) + ".log"),
            .outputFile = work.Path() / ("peer" + std::to_string(index) + ".out")});
    }

    // Serves the endpoints while the peer runs: events it waits for may still be on their way
    // to the GUI loop, which publishes them.
    std::vector<std::string> PeerLines(testsupport::ChildProcess& peer, int index) {
        // The loop wakes only for posted work: the peer's end is looked for between waits.
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (peer.IsRunning() && std::chrono::steady_clock::now() < deadline)
            loop.RunUntil([&] { return !peer.IsRunning(); }, 50ms);
        EXPECT_EQ(peer.Wait(1s), 0) << peer.LogTail();
        std::vector<std::string> lines;
        std::ifstream in(work.Path() / ("peer" + std::to_string(index) + ".out"));
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
};

}  // namespace testsupport
