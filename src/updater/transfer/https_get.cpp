#include "updater/transfer/https_get.hpp"

#include <curl/curl.h>

#include <algorithm>
#include <memory>

#include "core_link/curl_handles.hpp"
#include "updater/release/update_address.hpp"
#include "updater/transfer/transfer_meter.hpp"

namespace tolvek {
namespace {

struct Download {
  CURL* easy = nullptr;
  const HttpsOptions* options = nullptr;
  const ChunkHook* on_chunk = nullptr;
  TransferMeter meter;
  Bytes body;
  bool too_large = false;
  bool too_slow = false;
  // The status of an answer whose body was refused unread.
  long refused_status = 0;
};

bool delivers(long status, const HttpsOptions& options) {
  return status == 200 || (status == 204 && options.no_content_ok);
}

std::string status_text(const std::string& shown, long status) {
  std::string text = shown + ": status code " + std::to_string(status);
  if (status < 400) text += " where only 200 delivers a download";
  return text;
}

std::optional<std::uint64_t> announced_length(CURL* easy) {
  curl_off_t length = -1;
  if (curl_easy_getinfo(easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK || length < 0) {
    return std::nullopt;
  }
  return static_cast<std::uint64_t>(length);
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto& download = *static_cast<Download*>(user);
  const std::size_t bytes = size * count;
  // The body of an answer that is no download is neither read nor reported.
  long status = 0;
  curl_easy_getinfo(download.easy, CURLINFO_RESPONSE_CODE, &status);
  if (!delivers(status, *download.options)) {
    download.refused_status = status;
    return 0;
  }
  if (download.too_large || download.body.size() + bytes > download.options->limits.max_bytes) {
    download.too_large = true;
    return 0;
  }
  if (*download.on_chunk) (*download.on_chunk)(bytes, announced_length(download.easy));
  download.body.insert(download.body.end(), data, data + bytes);
  return bytes;
}

// Every status line, header and trailer line of every answer, which libcurl
// keeps until the transfer ends: a short count ends the transfer.
std::size_t on_header_line(char*, std::size_t size, std::size_t count, void* user) {
  auto& download = *static_cast<Download*>(user);
  const std::size_t bytes = size * count;
  if (download.meter.on_header_line(bytes) == TransferMeter::Verdict::too_large) download.too_large = true;
  return download.too_large ? 0 : bytes;
}

// libcurl shows here each header line as it arrives, and each read of a body
// as it came off the connection, chunk framing, extensions and trailers
// included. What is shown here cannot stop the transfer: the next body,
// header or progress call does, at most one read loop of libcurl later
// (about a hundred reads of 16 KiB). Of what it reads meanwhile libcurl keeps
// only body, which has its own check, and header lines, which their call cuts.
int on_debug(CURL*, curl_infotype type, char*, std::size_t size, void* user) {
  if (type != CURLINFO_HEADER_IN && type != CURLINFO_DATA_IN) return 0;
  auto& download = *static_cast<Download*>(user);
  if (download.meter.on_arrival(size) == TransferMeter::Verdict::too_large) download.too_large = true;
  return 0;
}

// Called after every read loop and at least once a second while nothing
// comes, also while libcurl reads a redirect's body for itself.
int on_progress(void* user, curl_off_t, curl_off_t received, curl_off_t, curl_off_t) {
  auto& download = *static_cast<Download*>(user);
  const auto verdict = download.meter.on_progress(
      TransferMeter::Clock::now(), static_cast<std::uint64_t>(std::max<curl_off_t>(received, 0)));
  download.too_large = download.too_large || verdict == TransferMeter::Verdict::too_large;
  download.too_slow = verdict == TransferMeter::Verdict::too_slow;
  return verdict == TransferMeter::Verdict::within_limits ? 0 : 1;
}

// With a file of its own, that file is the only trust. libcurl adds the
// folder of authorities it was built with to any file it is given, so the
// folder is cleared, and so is the use of the system's own store.
bool trust_only(CURL* e, const std::filesystem::path& ca_file) {
  if (curl_easy_setopt(e, CURLOPT_CAINFO, ca_file.string().c_str()) != CURLE_OK) return false;
  // A TLS back-end without folders (Schannel) has none to clear.
  const CURLcode folder = curl_easy_setopt(e, CURLOPT_CAPATH, nullptr);
  if (folder != CURLE_OK && folder != CURLE_NOT_BUILT_IN) return false;
  return curl_easy_setopt(e, CURLOPT_SSL_OPTIONS, 0L) == CURLE_OK;
}

}  // namespace

Result<HttpsAnswer> https_get(const std::string& url, const std::vector<std::string>& headers,
                              const HttpsOptions& options, const ChunkHook& on_chunk) {
  init_curl_once();
  const std::string shown = address_for_text(url);
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) return Failure{shown + ": could not create a request"};
  std::unique_ptr<curl_slist, HeaderListDeleter> list;
  for (const auto& header : headers) list.reset(curl_slist_append(list.release(), header.c_str()));

  Download download{
      easy.get(), &options, &on_chunk, TransferMeter(options.limits, TransferMeter::Clock::now()),
      {},         false,    false,     0};
  char detail[CURL_ERROR_SIZE] = {};
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, url.c_str());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, detail);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(e, CURLOPT_MAXREDIRS, 5L);
  // The token is for the server the core named, never for one it sends us to.
  curl_easy_setopt(e, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
  if (options.ca_file && !trust_only(e, *options.ca_file)) {
    return Failure{shown + ": cannot trust only " + options.ca_file->string()};
  }
  const HttpsLimits& limits = options.limits;
  curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(limits.max_bytes));
  // A server that sends slowly on purpose must not hold the update cycle,
  // which nothing else can end: the deadline is libcurl's, the lowest rate
  // and the size of what comes are watched here.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, 30000L);
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(limits.deadline.count()));
  curl_easy_setopt(e, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(e, CURLOPT_XFERINFOFUNCTION, on_progress);
  curl_easy_setopt(e, CURLOPT_XFERINFODATA, &download);
  curl_easy_setopt(e, CURLOPT_HTTPHEADER, list.get());
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &download);
  // Every byte from the server counts toward the size limit, not only the
  // body libcurl hands on. Only HTTP/1.1 shows them all to the debug
  // function (HTTP/2's framing and compressed headers stay inside libcurl);
  // the Windows build's libcurl speaks nothing else anyway. With a debug
  // function, verbose output goes to it alone, none to the standard error.
  curl_easy_setopt(e, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header_line);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &download);
  curl_easy_setopt(e, CURLOPT_DEBUGFUNCTION, on_debug);
  curl_easy_setopt(e, CURLOPT_DEBUGDATA, &download);
  curl_easy_setopt(e, CURLOPT_VERBOSE, 1L);

  const CURLcode code = curl_easy_perform(e);
  if (download.refused_status != 0) return Failure{status_text(shown, download.refused_status)};
  if (download.too_large || code == CURLE_FILESIZE_EXCEEDED) {
    return Failure{shown + ": the answer is larger than " + std::to_string(limits.max_bytes) + " bytes"};
  }
  if (download.too_slow) {
    return Failure{shown + ": " + curl_easy_strerror(CURLE_OPERATION_TIMEDOUT) + ": Operation too slow: " +
                   too_slow_text(download.meter.min_bytes_per_window(), limits.min_rate_window)};
  }
  if (code != CURLE_OK) {
    std::string text = shown + ": " + curl_easy_strerror(code);
    if (detail[0] != '\0') text += std::string(": ") + detail;
    return Failure{std::move(text)};
  }
  long status = 0;
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
  // A redirect that could not be followed, or any other answer that carries
  // no document, is not a download, whatever its body holds.
  if (!delivers(status, options)) return Failure{status_text(shown, status)};
  return HttpsAnswer{status, std::move(download.body)};
}

}  // namespace tolvek
