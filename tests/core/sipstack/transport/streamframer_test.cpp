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
