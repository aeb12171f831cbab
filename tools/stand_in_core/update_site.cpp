#include "update_site.hpp"

#include "sole_listener.hpp"

namespace stand_in {

std::variant<std::unique_ptr<UpdateSite>, std::string> UpdateSite::start(
    const nlohmann::json& settings, std::function<void(std::string)> say) {
  if (!settings.is_object()) return std::string("\"site\" is not an object");
  for (const char* key : {"folder", "cert", "key"}) {
    if (!settings.contains(key) || !settings[key].is_string())
      return "\"site\" has no \"" + std::string(key) + "\"";
  }
  // A missing port becomes 0, so both 0 and 70000 fail the range check.
  const int port = settings.value("port", 0);
  if (port < 1 || port > 65535) return std::string("\"site\" has no \"port\" (1 to 65535)");
  std::unique_ptr<UpdateSite> site(
      new UpdateSite(settings["cert"].get<std::string>(), settings["key"].get<std::string>()));
  if (!site->server_.is_valid()) return std::string("the update site's certificate or key cannot be used");
  // Only the folder's own files: the mount point keeps requests inside it.
  if (!site->server_.set_mount_point("/", settings["folder"].get<std::string>())) {
    return "the update site's folder " + settings["folder"].get<std::string>() + " cannot be served";
  }
  site->server_.set_logger([say = std::move(say)](const httplib::Request& req, const httplib::Response& res) {
    say("update site: " + req.method + " " + req.path + " " + std::to_string(res.status));
  });
  stand_in::listen_alone(site->server_);
  // Binding before the thread starts lets a busy port be reported from start.
  if (!site->server_.bind_to_port("127.0.0.1", port)) {
    return "the update site cannot listen on 127.0.0.1:" + std::to_string(port);
  }
  // The site lives on the heap under the unique_ptr, so this server address stays valid until the
  // destructor joins.
  site->thread_ = std::thread([server = &site->server_] { server->listen_after_bind(); });
  return site;
}

UpdateSite::~UpdateSite() {
  server_.stop();
  if (thread_.joinable()) thread_.join();
}

}  // namespace stand_in
