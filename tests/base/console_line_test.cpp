#include "base/console_line.hpp"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <string>

namespace tolvek {
namespace {

// A stream over a packet socket: every write the stream makes arrives as one
// packet, so the reader sees how the line was cut.
TEST(PrintLine, TheWholeLineGoesOutInOneWriteBufferedOrNot) {
  const std::string text = "[headless] window main navigate http://127.0.0.1:47811/" + std::string(300, 'x');
  for (const int buffering : {_IONBF, _IOFBF}) {
    SCOPED_TRACE(buffering == _IONBF ? "unbuffered, as the error stream" : "fully buffered");
    std::array<int, 2> ends{};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET, 0, ends.data()), 0);
    std::FILE* stream = ::fdopen(ends[0], "w");
    ASSERT_NE(stream, nullptr);
    std::setvbuf(stream, nullptr, buffering, BUFSIZ);
    // An earlier piece, still in the buffer or already out, stays apart.
    std::fputs("before", stream);

    print_line(stream, text);

    std::array<char, 4096> packet{};
    std::string packets[2];
    for (auto& got : packets) {
      const auto length = ::recv(ends[1], packet.data(), packet.size(), MSG_DONTWAIT);
      if (length > 0) got.assign(packet.data(), static_cast<std::size_t>(length));
    }
    EXPECT_EQ(packets[0], "before");
    EXPECT_EQ(packets[1], text + "\n");
    std::fclose(stream);
    ::close(ends[1]);
  }
}

}  // namespace
}  // namespace tolvek
