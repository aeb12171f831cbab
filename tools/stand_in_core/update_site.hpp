// An HTTPS update server beside the stand-in core, so a whole self-update can
// run on one machine: it serves the files of one folder on 127.0.0.1 with a
// certificate the caller made, and ends with the stand-in.
#pragma once

#include <httplib.h>

#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <variant>

namespace stand_in {

class UpdateSite {
 public:
  // Settings {"port": N, "folder": path, "cert": PEM file, "key": PEM file};
  // the running site, or why it cannot run. `say` gets one line per request.
  static std::variant<std::unique_ptr<UpdateSite>, std::string> start(const nlohmann::json& settings,
                                                                      std::function<void(std::string)> say);
  ~UpdateSite();
  UpdateSite(const UpdateSite&) = delete;
  UpdateSite& operator=(const UpdateSite&) = delete;

 private:
  UpdateSite(const std::string& cert, const std::string& key) : server_(cert.c_str(), key.c_str()) {}

  httplib::SSLServer server_;
  std::thread thread_;
};

}  // namespace stand_in
