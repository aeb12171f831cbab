/*
 * Sends one HTTP request to the core through libcurl and turns the outcome into a CoreAnswer or a
 * failure text. Both core_get and core_post go through perform, which builds an easy handle,
 * points the header and body callbacks at one shared Transfer record and runs the transfer to its
 * end on the calling thread. The header callback may end the transfer once the final status is
 * known, and the body callback caps the collected body at kMaxAnswerBytes. perform then reads
 * those flags to tell a deliberate stop from a real failure. Failure texts give the URL, a short
 * kind, libcurl's message and any OS error.
 */
#include "core_link/core_request.hpp"

#include <curl/curl.h>

#include <memory>
#include <system_error>

#include "base/json_writer.hpp"
#include "core_link/curl_handles.hpp"

namespace tolvek {

namespace {

// Shared by both callbacks and read by perform afterwards; easy lets on_header ask for the status
// code once the headers end.
struct Transfer {
  CURL* easy = nullptr;
  AnswerUse use = AnswerUse::Read;
  bool stopped_after_headers = false;
  bool too_large = false;
  std::string body;
};

// Called per header line; the blank line ends the headers of one response.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  const std::string_view line(data, bytes);
  // Any header line other than the blank one is passed over, and returning its full length lets
  // libcurl continue.
  if (line != "\r\n" && line != "\n") return bytes;
  long status = 0;
  curl_easy_getinfo(transfer.easy, CURLINFO_RESPONSE_CODE, &status);
  if (status < 200) return bytes;  // an interim answer; the real one follows
  if (status >= 400 || transfer.use == AnswerUse::Discard) {
    // The body is of no use: stop here instead of waiting for it.
    transfer.stopped_after_headers = true;
    // Returning 0 makes libcurl end with CURLE_WRITE_ERROR, which perform accepts only when
    // stopped_after_headers is set.
    return 0;
  }
  return bytes;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t bytes = size * count;
  // Written as a subtraction so the sum cannot overflow, and body.size() never exceeds the cap, so
  // it cannot wrap either; with 10 bytes of room left, an 11-byte chunk fails the transfer.
  if (bytes > kMaxAnswerBytes - transfer.body.size()) {
    transfer.too_large = true;
    return 0;  // ends the transfer
  }
  transfer.body.append(data, bytes);
  return bytes;
}

std::string_view failure_kind(CURLcode code, long status, bool connected) {
  switch (code) {
    case CURLE_COULDNT_CONNECT:
      return "Connection Failed";
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "Dns Failed";
    case CURLE_URL_MALFORMAT:
      return "Bad URL";
    case CURLE_UNSUPPORTED_PROTOCOL:
      // Also said of a status line with an unknown HTTP version.
      return connected ? "Bad Status" : "Unknown Scheme";
    case CURLE_TOO_MANY_REDIRECTS:
      return "Too Many Redirects";
    case CURLE_WEIRD_SERVER_REPLY:
      return status == 0 ? "Bad Status" : "Bad Header";
    default:
      return "Network Error";
  }
}

std::string failure_text(const std::string& url, CURLcode code, CURL* easy, const char* detail) {
  long status = 0;
  long os_error = 0;
  char* peer = nullptr;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  curl_easy_getinfo(easy, CURLINFO_OS_ERRNO, &os_error);
  curl_easy_getinfo(easy, CURLINFO_PRIMARY_IP, &peer);
  // A non-empty peer address means a connection was made, which splits CURLE_UNSUPPORTED_PROTOCOL
  // into a bad status line or an unknown scheme.
  const bool connected = peer != nullptr && peer[0] != '\0';
  std::string text = url + ": ";
  text += failure_kind(code, status, connected);
  text += ": ";
  text += curl_easy_strerror(code);
  if (detail != nullptr && detail[0] != '\0') text += std::string(": ") + detail;
  if (os_error != 0) {
    text += ": " + std::generic_category().message(static_cast<int>(os_error)) + " (os error " +
            std::to_string(os_error) + ")";
  }
  return text;
}

Result<CoreAnswer> perform(const CoreRoute& route, const std::string* body, std::string_view base_url) {
  init_curl_once();
  const std::string url = std::string(base_url) + std::string(route.path);
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return Failure{url + ": Network Error: could not create a request"};

  Transfer transfer{easy.get(), route.answer, false, false, {}};
  char detail[CURL_ERROR_SIZE] = {};
  std::unique_ptr<curl_slist, HeaderListDeleter> headers;
  const auto add_header = [&](const char* header) {
    // curl_slist_append returns the list's new head, so the owner gives up the old pointer and
    // takes the one returned.
    headers.reset(curl_slist_append(headers.release(), header));
  };
  add_header("X-Tolvek: 1");

  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // One deadline for the whole request, not one per phase.
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(route.timeout.count()));
  // The header and bodies must never leave the loopback address.
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &transfer);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &transfer);
  if (body != nullptr) {
    add_header("Content-Type: application/json");
    add_header("Expect:");  // no 100-continue pause before larger bodies
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body->data());
  }
  // Set after the last add_header so libcurl sees the final list, which headers keeps alive
  // through curl_easy_perform.
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());

  const CURLcode code = curl_easy_perform(e);
  // Checked first, because a body over the cap also ends with CURLE_WRITE_ERROR, but without
  // stopped_after_headers.
  if (transfer.too_large) {
    return Failure{url + ": the answer is larger than " + std::to_string(kMaxAnswerBytes) + " bytes"};
  }
  // A write error from on_header's own stop is not a failure, because the final status has already
  // been read by then.
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && transfer.stopped_after_headers)) {
    return Failure{failure_text(url, code, e, detail)};
  }
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) return Failure{url + ": status code " + std::to_string(status)};
  // Keeps the rule that a discarded answer's body is empty, whatever arrived before the stop.
  if (route.answer == AnswerUse::Discard) transfer.body.clear();
  return CoreAnswer{url, status, std::move(transfer.body)};
}

}  // namespace

Result<CoreAnswer> core_get(const CoreRoute& route, std::string_view base_url) {
  return perform(route, nullptr, base_url);
}

// The written text lives until perform returns, because libcurl reads CURLOPT_POSTFIELDS in place
// without copying it.
Result<CoreAnswer> core_post(const CoreRoute& route, const nlohmann::json& body, std::string_view base_url) {
  const std::string text = write_json(body);
  return perform(route, &text, base_url);
}

}  // namespace tolvek
