#pragma once

#include <httplib.h>

#include <functional>
#include <string>
#include <thread>

namespace tolvek::test {

// A real HTTP server on 127.0.0.1 with an ephemeral port, serving the routes
// the test sets up. Stops and joins when it goes out of scope.
class TestHttpServer {
 public:
  explicit TestHttpServer(const std::function<void(httplib::Server&)>& routes);
  ~TestHttpServer();
  TestHttpServer(const TestHttpServer&) = delete;
  TestHttpServer& operator=(const TestHttpServer&) = delete;

  int port() const { return port_; }
  std::string base_url() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
};

}  // namespace tolvek::test
