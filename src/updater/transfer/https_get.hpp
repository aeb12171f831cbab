// GET over https only, for the update server: TLS verification always on,
// https also across redirects, a size limit, and chunks reported as they come.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace tolvek {

using Bytes = std::vector<std::uint8_t>;

struct HttpsOptions {
  // Trust anchors other than the system's; only tests set it, so that a
  // server with a certificate of their own authority can be verified.
  std::optional<std::filesystem::path> ca_file;
  // Larger answers are refused, also before they are read.
  std::uint64_t max_bytes = 0;
};

struct HttpsAnswer {
  long status = 0;
  Bytes body;
};

// Called for each chunk before it is added to the body: its length and the
// answer's announced length, when known.
using ChunkHook = std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;

// Follows up to 5 redirects, each to https. The header lines go with every
// request to the first host only. A status of 400 or more is a failure.
Result<HttpsAnswer> https_get(const std::string& url, const std::vector<std::string>& headers,
                              const HttpsOptions& options, const ChunkHook& on_chunk = {});

}  // namespace tolvek
