#pragma once

#include <httplib.h>

#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace tolvek::test {

// A real HTTPS server on 127.0.0.1 with an ephemeral port and the given
// certificate. Stops and joins when it goes out of scope.
class TestHttpsServer {
 public:
  TestHttpsServer(const std::filesystem::path& cert, const std::filesystem::path& key,
                  const std::function<void(httplib::Server&)>& routes);
  ~TestHttpsServer();
  TestHttpsServer(const TestHttpsServer&) = delete;
  TestHttpsServer& operator=(const TestHttpsServer&) = delete;

  int port() const { return port_; }
  std::string url(const std::string& path, const std::string& host = "127.0.0.1") const {
    return "https://" + host + ":" + std::to_string(port_) + path;
  }

 private:
  httplib::SSLServer server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace tolvek::test
