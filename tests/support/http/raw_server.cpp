/*
 * Implements the scripted TCP server. The constructor binds a loopback listener on a port the
 * system picks and starts one serving thread. That thread accepts one connection at a time, reads
 * the request, appends it to received_ and plays the script. Every wait goes through the condition
 * variable and stopping_, so the destructor's stop cuts short any delay or held-open connection
 * and the join can finish. free_port and closed_base_url give addresses with no listener behind
 * them.
 */
#include "support/http/raw_server.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <stdexcept>

namespace tolvek::test {

RawServer::RawServer(std::vector<RawStep> script, bool close_after)
    : script_(std::move(script)), close_after_(close_after) {
  listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system choose; getsockname below reads the chosen port back.
  address.sin_port = 0;
  socklen_t length = sizeof address;
  // If socket() failed, the short-circuit throws before bind is tried with -1.
  if (listener_ < 0 || ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listener_, 16) != 0 ||
      ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("raw server could not listen");
  }
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

// Setting the flag under the mutex keeps a waiter from missing the notify between testing its
// predicate and going to sleep.
RawServer::~RawServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  stop_signal_.notify_all();
  thread_.join();
  ::close(listener_);
}

std::string RawServer::received() const {
  std::lock_guard lock(mutex_);
  return received_;
}

bool RawServer::wait_or_stop(std::chrono::milliseconds delay) {
  std::unique_lock lock(mutex_);
  // True when the delay ran out with no stop; a zero delay only looks at the flag.
  return !stop_signal_.wait_for(lock, delay, [this] { return stopping_; });
}

void RawServer::serve() {
  while (wait_or_stop(std::chrono::milliseconds(0))) {
    pollfd waiting{listener_, POLLIN, 0};
    // The 20 ms poll timeout makes the loop look at stopping_ at least that often, even with no
    // clients.
    if (::poll(&waiting, 1, 20) <= 0) continue;
    const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    answer(client);
    ::close(client);
  }
}

void RawServer::answer(int client) {
  // Read the request head, and a body when one is announced.
  std::string request;
  char buffer[4096];
  // npos until the head's blank line is seen, then the head plus the announced body length.
  std::size_t wanted = std::string::npos;
  while (wanted == std::string::npos || request.size() < wanted) {
    pollfd readable{client, POLLIN, 0};
    // A client silent for 2 s ends the reading; whatever has arrived is still recorded and
    // answered.
    if (::poll(&readable, 1, 2000) <= 0) break;
    const auto got = ::recv(client, buffer, sizeof buffer, 0);
    if (got <= 0) break;
    request.append(buffer, static_cast<std::size_t>(got));
    const auto head_end = request.find("\r\n\r\n");
    if (head_end != std::string::npos && wanted == std::string::npos) {
      std::size_t body_length = 0;
      const auto field = request.find("Content-Length: ");
      // The field is matched with this exact case and spacing, and only inside the head. A head
      // ending at offset 100 with length 12 gives wanted = 100 + 4 + 12 = 116.
      if (field != std::string::npos && field < head_end)
        body_length = std::stoul(request.substr(field + 16));
      wanted = head_end + 4 + body_length;
    }
  }
  {
    std::lock_guard lock(mutex_);
    received_ += request;
  }
  for (const auto& step : script_) {
    // A stop during a step's delay drops the rest of the script.
    if (!wait_or_stop(step.delay)) return;
    // MSG_NOSIGNAL makes a peer that has closed give an error here instead of SIGPIPE.
    if (::send(client, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL) < 0) return;
  }
  // While the connection is held, the serving thread waits here, so no other connection is
  // accepted until the server stops.
  if (!close_after_) {
    std::unique_lock lock(mutex_);
    stop_signal_.wait(lock, [this] { return stopping_; });
  }
}

// Binds port 0, reads the port the system gave, then closes the socket so nothing listens there;
// gives 0 when bind or getsockname fails.
int free_port() {
  const int probe = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (::bind(probe, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
      ::getsockname(probe, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  ::close(probe);
  return port;
}

std::string closed_base_url() { return "http://127.0.0.1:" + std::to_string(free_port()); }

}  // namespace tolvek::test
