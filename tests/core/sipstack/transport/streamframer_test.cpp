#include "sipstack/transport/streamframer.h"

#include <gtest/gtest.h>

#include "sipstack/message/parseexception.h"

namespace sip {
namespace {

const std::string kOptions =
    "OPTIONS sip:a@b SIP/2.0\r\nVia: SIP/2.0/TCP h;branch=z9hG4bK1\r\nTo: <sip:a@b>\r\n"
    "From: <sip:c@d>;tag=1\r\nCall-ID: x\r\nCSeq: 1 OPTIONS\r\nContent-Length: 5\r\n\r\nhello";

std::vector<StreamFramer::Frame> Drain(StreamFramer& framer) {
    std::vector<StreamFramer::Frame> frames;
    while (auto frame = framer.next()) {
        frames.push_back(std::move(*frame));
    }
    return frames;
}

TEST(StreamFramerTest, CutsMessagesByContentLengthWhateverTheChunking) {
    const std::string stream = kOptions + "\r\n" + kOptions + kOptions;
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{100}, stream.size()}) {
        SCOPED_TRACE(chunk);
        StreamFramer framer;
        std::vector<StreamFramer::Frame> frames;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            framer.add(std::string_view(stream).substr(at, chunk));
            for (auto& frame : Drain(framer)) {
                frames.push_back(std::move(frame));
            }
        }
        ASSERT_EQ(frames.size(), 4u);
        EXPECT_EQ(frames[0].message->getBody(), "hello");
        EXPECT_EQ(frames[1].kind, StreamFramer::Frame::Kind::KeepAlive);
        EXPECT_EQ(frames[3].message->header(h_CSeq).sequence(), 1u);
        EXPECT_EQ(framer.buffered(), 0u);
    }
}

// RFC 3261 7.5: a lone CR or LF before a message is skipped; only a CRLF is a keep-alive.
TEST(StreamFramerTest, SkipsLoneLineEndsBetweenMessages) {
    const std::string stream =
        "\n" + kOptions + "\r" + kOptions + "\n\n\r\r" + kOptions + "\r\n" + kOptions;
    for (std::size_t chunk : {std::size_t{1}, std::size_t{2}, std::size_t{7}, stream.size()}) {
        SCOPED_TRACE(chunk);
        StreamFramer framer;
        int messages = 0;
        int keepAlives = 0;
        for (std::size_t at = 0; at < stream.size(); at += chunk) {
            framer.add(std::string_view(stream).substr(at, chunk));
            std::vector<StreamFramer::Frame> frames;
            ASSERT_NO_THROW(frames = Drain(framer));
            for (const auto& frame : frames) {
                if (frame.kind == StreamFramer::Frame::Kind::Message) {
                    EXPECT_EQ(frame.message->getBody(), "hello");
                    ++messages;
                } else {
                    ++keepAlives;
                }
            }
        }
        EXPECT_EQ(messages, 4);
        EXPECT_EQ(keepAlives, 1);
        EXPECT_EQ(framer.buffered(), 0u);
    }
}

// The end of a header block is found wherever the reads cut its empty line.
TEST(StreamFramerTest, FindsTheEmptyLineAcrossEveryCut) {
    const std::size_t blank = kOptions.find("\r\n\r\n");
    for (const std::string& lineEnds : {std::string("\r\n\r\n"), std::string("\n\n"),
                                        std::string("\r\n\n"), std::string("\n\r\n")}) {
        const std::string text = kOptions.substr(0, blank) + lineEnds + "hello";
        for (std::size_t cut = blank - 3; cut <= blank + lineEnds.size(); ++cut) {
            SCOPED_TRACE(::testing::Message() << lineEnds.size() << " " << cut);
            StreamFramer framer;
            framer.add(text.substr(0, cut));
            EXPECT_FALSE(framer.next());
            framer.add(text.substr(cut));
            auto frame = framer.next();
            ASSERT_TRUE(frame);
            EXPECT_EQ(frame->message->getBody(), "hello");
        }
    }
}

TEST(StreamFramerTest, WaitsForTheWholeBody) {
    StreamFramer framer;
    framer.add(kOptions.substr(0, kOptions.size() - 1));
    EXPECT_FALSE(framer.next());
    framer.add("o");
    auto frame = framer.next();
    ASSERT_TRUE(frame);
    EXPECT_EQ(frame->message->getBody(), "hello");
}

TEST(StreamFramerTest, RefusesWhatCannotBeFramed) {
    MessageLimits limits;
    limits.maxHeaderBytes = 200;
    limits.maxBodyBytes = 1000;
    const std::string cases[] = {
        // no Content-Length on a stream
        "OPTIONS sip:a@b SIP/2.0\r\nVia: SIP/2.0/TCP h\r\n\r\n",
        // two Content-Lengths
        "OPTIONS sip:a@b SIP/2.0\r\nl: 1\r\nContent-Length: 2\r\n\r\n",
        // negative and oversized Content-Length
        "OPTIONS sip:a@b SIP/2.0\r\nContent-Length: -1\r\n\r\n",
        "OPTIONS sip:a@b SIP/2.0\r\nContent-Length: 1001\r\n\r\n",
        // a header block that never ends within the limit
        "OPTIONS sip:a@b SIP/2.0\r\nX-Long: " + std::string(300, 'a'),
        // garbage instead of a start line
        std::string("\x16\x03\x01\x02\x00\x01\x00\r\n\r\n", 11),
    };
    for (const std::string& bytes : cases) {
        StreamFramer framer(limits);
        framer.add(bytes);
        EXPECT_THROW(Drain(framer), ParseException) << bytes;
    }
}

}  // namespace
}  // namespace sip
