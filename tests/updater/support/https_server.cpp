#include "https_server.hpp"

#include <stdexcept>

namespace tolvek::test {

TestHttpsServer::TestHttpsServer(const std::filesystem::path& cert, const std::filesystem::path& key,
                                 const std::function<void(httplib::Server&)>& routes)
    : server_(cert.c_str(), key.c_str()) {
  if (!server_.is_valid()) throw std::runtime_error("test https server has no usable certificate");
  routes(server_);
  port_ = server_.bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("test https server could not bind");
  thread_ = std::thread([this] { server_.listen_after_bind(); });
  while (!server_.is_running()) std::this_thread::yield();
}

TestHttpsServer::~TestHttpsServer() {
  server_.stop();
  thread_.join();
}

}  // namespace tolvek::test
