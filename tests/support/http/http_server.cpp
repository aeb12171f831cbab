#include "support/http/http_server.hpp"

#include <stdexcept>

namespace tolvek::test {

TestHttpServer::TestHttpServer(const std::function<void(httplib::Server&)>& routes) {
  routes(server_);
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test server could not bind");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  // stop() only reaches a server that is already running.
  while (!server_.is_running()) std::this_thread::yield();
}

TestHttpServer::~TestHttpServer() {
  server_.stop();
  thread_.join();
}

}  // namespace tolvek::test
