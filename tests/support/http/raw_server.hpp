#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tolvek::test {

// One piece of a scripted answer: wait, then send the bytes.
struct RawStep {
  std::chrono::milliseconds delay{0};
  std::string bytes;
};

// A tiny TCP server on 127.0.0.1 that answers each request with a fixed
// script, byte for byte: for answers no HTTP library would send (a broken
// status line, a body that comes late). After the script the connection is
// held open until the server stops, unless `close_after` is set.
class RawServer {
 public:
  explicit RawServer(std::vector<RawStep> script, bool close_after = true);
  ~RawServer();
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The bytes of every request received so far.
  std::string received() const;

 private:
  void serve();
  void answer(int client);
  bool wait_or_stop(std::chrono::milliseconds delay);

  std::vector<RawStep> script_;
  bool close_after_;
  int listener_ = -1;
  int port_ = 0;
  mutable std::mutex mutex_;
  std::condition_variable stop_signal_;
  bool stopping_ = false;
  std::string received_;
  std::thread thread_;
};

// A port on 127.0.0.1 that nothing listens on at the moment: taken from the
// system and let go again.
int free_port();

// A base address on 127.0.0.1 where nothing listens.
std::string closed_base_url();

}  // namespace tolvek::test
