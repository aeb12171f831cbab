#pragma once

#include <chrono>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>

#include "base/json_reader.hpp"
#include "base/result.hpp"

namespace tolvek {

// The core's API address, fixed in the product. Only `HttpCoreLink` holds
// it; tests hand another base to it or to the request functions.
inline constexpr std::string_view CORE_BASE_URL = "http://127.0.0.1:47811";

enum class HttpMethod { Get, Post };

// Whether the sender reads the answer's body. A discarded answer is not
// waited for beyond its status line and headers.
enum class AnswerUse { Read, Discard };

// One request the shell makes to the core.
struct CoreRoute {
  HttpMethod method;
  std::string_view path;
  std::chrono::milliseconds timeout;
  AnswerUse answer;
};

// Every request the shell makes, in one place.
namespace routes {
using std::chrono::milliseconds;
inline constexpr milliseconds kTimeout{2000};

inline constexpr CoreRoute layout_get{HttpMethod::Get, "/api/layout", kTimeout, AnswerUse::Read};
inline constexpr CoreRoute layout_post{HttpMethod::Post, "/api/layout", kTimeout, AnswerUse::Read};
inline constexpr CoreRoute language{HttpMethod::Get, "/api/language", kTimeout, AnswerUse::Read};
inline constexpr CoreRoute overlays{HttpMethod::Post, "/api/overlays", kTimeout, AnswerUse::Discard};
inline constexpr CoreRoute screens{HttpMethod::Post, "/api/screens", kTimeout, AnswerUse::Discard};
inline constexpr CoreRoute controls{HttpMethod::Post, "/api/controls", kTimeout, AnswerUse::Discard};
inline constexpr CoreRoute live{HttpMethod::Post, "/api/live", kTimeout, AnswerUse::Discard};
inline constexpr CoreRoute quit{HttpMethod::Post, "/api/quit", kTimeout, AnswerUse::Discard};
inline constexpr CoreRoute vx_force{HttpMethod::Post, "/api/vx_force", kTimeout, AnswerUse::Read};
// Finding the update server may take the core longer.
inline constexpr CoreRoute update_shell{HttpMethod::Get, "/api/update/shell", milliseconds{5000},
                                        AnswerUse::Read};
// Reports of the update cycle; only the answer to "downloaded" is read.
inline constexpr CoreRoute update_report{HttpMethod::Post, "/api/update", kTimeout, AnswerUse::Discard};
inline constexpr CoreRoute update_downloaded{HttpMethod::Post, "/api/update", kTimeout, AnswerUse::Read};
}  // namespace routes

// The largest answer body the shell reads. Every document the core sends is
// far smaller; a larger body fails the request instead of filling memory.
inline constexpr std::size_t kMaxAnswerBytes = 4 * 1024 * 1024;

// An answer with a status below 400. `body` is empty when the route
// discards answers.
struct CoreAnswer {
  std::string url;
  long status = 0;
  std::string body;
};

// GET without a body. Blocks until the answer, a failure or the route's deadline.
Result<CoreAnswer> core_get(const CoreRoute& route, std::string_view base_url);

// POST with `body` written by `write_json`.
Result<CoreAnswer> core_post(const CoreRoute& route, const nlohmann::json& body, std::string_view base_url);

// Reads a whole answer body as one T; the error text begins "Failed to read JSON: ".
template <class T>
Result<T> read_answer(std::string_view body) {
  auto value = read_json<T>(body);
  if (!value.ok()) return Failure{"Failed to read JSON: " + value.error()};
  return value;
}

template <class T>
Result<T> read_answer(const CoreAnswer& answer) {
  return read_answer<T>(std::string_view(answer.body));
}

}  // namespace tolvek
