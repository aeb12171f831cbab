// libcurl's process-wide start and its handles as owned values, for every
// part of the shell that makes requests (the core link and the updater).
#pragma once

#include <curl/curl.h>

#include <memory>
#include <mutex>

namespace tolvek {

// libcurl must be started once before any thread makes a request.
inline void init_curl_once() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct EasyDeleter {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct HeaderListDeleter {
  void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

}  // namespace tolvek
