// GET over https only, for the update server: TLS verification always on,
// https also across redirects, a size limit, time limits, and chunks
// reported as they come.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace tolvek {

using Bytes = std::vector<std::uint8_t>;

// Room beyond a transfer's size limit for what is no body: the status lines,
// headers and trailers of all its answers (a redirect or two, each with the
// few KiB of headers real servers send; common proxies pass no more than
// 8 KiB of them) and the framing of chunked bodies. Header lines get this
// allowance alone, whatever the size limit: libcurl keeps each of them until
// the transfer ends, a short one at many times its size.
inline constexpr std::uint64_t kHeaderAllowance = 64 * 1024;

// How much and how long one transfer may take.
struct HttpsLimits {
  // The bodies of all answers count, those of followed redirects too: a
  // transfer whose bodies bring more is cut off, and an answer that announces
  // more is refused before it is read. So is a transfer that receives more
  // than this and kHeaderAllowance in all, every byte counted as it comes from
  // the server, before any decoding.
  std::uint64_t max_bytes = 0;
  // The whole transfer, from the connection to the last byte; zero for none.
  std::chrono::milliseconds deadline{0};
  // Every window of this length, counted from the start, must bring at least
  // this many bytes of body a second on average, or the transfer is cut off;
  // zero for no such rule. Headers and framing do not count here, so a server
  // cannot keep a transfer alive with them alone.
  std::uint64_t min_bytes_per_second = 0;
  std::chrono::milliseconds min_rate_window{60000};
};

struct HttpsOptions {
  // The only authorities trusted, in place of the system's, so that a server
  // with a certificate of a local authority can be verified and no other.
  std::optional<std::filesystem::path> ca_file;
  HttpsLimits limits;
  // Whether 204 No Content counts as an answer; otherwise only a final 200 does.
  bool no_content_ok = false;
};

struct HttpsAnswer {
  long status = 0;
  Bytes body;
};

// Called for each chunk before it is added to the body: its length and the
// answer's announced length, when known.
using ChunkHook = std::function<void(std::uint64_t length, std::optional<std::uint64_t> total)>;

// Follows up to 5 redirects, each to https. The header lines go with every
// request to the first host only. Only a final 200 (or 204, when allowed)
// is an answer: every other status is a failure naming it. Error texts name
// the address without any user name or password in it.
Result<HttpsAnswer> https_get(const std::string& url, const std::vector<std::string>& headers,
                              const HttpsOptions& options, const ChunkHook& on_chunk = {});

}  // namespace tolvek
