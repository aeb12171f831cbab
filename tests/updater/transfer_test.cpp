// Downloads from a loopback HTTPS server whose certificate comes from a test
// authority made for the run; verification stays on throughout.
#include <curl/curl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <mutex>

#include "platform/installer_launcher.hpp"
#include "support/appdata/temp_appdata.hpp"
#include "support/http/http_server.hpp"
#include "support/https_server.hpp"
#include "support/tools.hpp"
#include "updater/install/installer_hand_over.hpp"
#include "updater/install/installer_kind.hpp"
#include "updater/transfer/https_get.hpp"
#include "updater/transfer/transfer_meter.hpp"

namespace tolvek {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;

// An answer whose chunked framing the route writes byte for byte, as no HTTP
// library would: the bytes go out as they are, under a header saying they
// are chunks.
void raw_chunked(httplib::Response& res, httplib::ContentProviderWithoutLength framing) {
  res.set_header("Transfer-Encoding", "chunked");
  res.set_content_provider("application/octet-stream", std::move(framing));
}

class HttpsGetTest : public ::testing::Test {
 protected:
  HttpsOptions trusting(std::uint64_t max_bytes = 1 << 20) { return {pki_.ca_cert, {max_bytes}}; }

  std::string seen_authorization(const std::string& path) {
    std::lock_guard lock(mutex_);
    return authorization_[path];
  }

  void routes(httplib::Server& server) {
    server.Get("/doc", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("hello", "text/plain");
    });
    server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(std::string(4096, 'b'), "application/octet-stream");
    });
    // Sent in pieces without a length.
    server.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream", [](std::size_t, httplib::DataSink& sink) {
        sink.write("abc", 3);
        sink.write("defg", 4);
        sink.done();
        return true;
      });
    });
    server.Get("/missing", [](const httplib::Request&, httplib::Response& res) { res.status = 404; });
    server.Get("/empty", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    // A redirect that goes nowhere, with a body that looks like an installer.
    server.Get("/nowhere", [](const httplib::Request&, httplib::Response& res) {
      res.status = 302;
      res.set_content("MZzz", "application/octet-stream");
    });
    server.Get("/partial", [](const httplib::Request&, httplib::Response& res) {
      res.status = 206;
      res.set_content("MZzz", "application/octet-stream");
    });
    // One byte every 50 ms, for at most 20 s: slower than any limit below.
    server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [](std::size_t offset, httplib::DataSink& sink) {
                                         if (offset >= 400) {
                                           sink.done();
                                           return true;
                                         }
                                         std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                         return sink.write("x", 1);
                                       });
    });
    // Bursts of 2 KiB every 400 ms: far above 1 KiB/s on average, with
    // gaps longer than a short window.
    server.Get("/bursts", [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [](std::size_t offset, httplib::DataSink& sink) {
                                         if (offset >= 20 * 2048) {
                                           sink.done();
                                           return true;
                                         }
                                         if (offset > 0)
                                           std::this_thread::sleep_for(std::chrono::milliseconds(400));
                                         return sink.write(std::string(2048, 'b').data(), 2048);
                                       });
    });
    server.Get(R"(/to/(.*))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_redirect(std::string(req.matches[1]));
    });
    // Redirects whose bodies libcurl reads and drops on its way: 3000 bytes,
    // or bytes without end.
    server.Get(R"(/fat-to/(.*))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_redirect(std::string(req.matches[1]));
      res.set_content(std::string(3000, 'r'), "text/plain");
    });
    server.Get(R"(/endless-to/(.*))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_redirect(std::string(req.matches[1]));
      res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
        const std::string block(16384, 'r');
        return sink.write(block.data(), block.size());
      });
    });
    // "hello" in a valid chunked body, then so many trailer lines, or lines
    // without end.
    server.Get(R"(/trailers/(\d+|endless))", [](const httplib::Request& req, httplib::Response& res) {
      raw_chunked(res, [count = std::string(req.matches[1])](std::size_t, httplib::DataSink& sink) {
        const bool endless = count == "endless";
        std::string lines;
        for (std::uint64_t i = 0; i < (endless ? 256 : std::stoull(count)); ++i)
          lines += "X-Trailer: " + std::string(51, 't') + "\r\n";
        if (!sink.write("5\r\nhello\r\n0\r\n", 13)) return false;
        do {
          if (!sink.write(lines.data(), lines.size())) return false;
        } while (endless);
        sink.write("\r\n", 2);
        sink.done();
        return true;
      });
    });
    // 16 KiB of data in eight chunks, each announced with 256 KiB of
    // extension, which libcurl drops unseen.
    server.Get("/extensions", [](const httplib::Request&, httplib::Response& res) {
      raw_chunked(res, [](std::size_t, httplib::DataSink& sink) {
        const std::string chunk =
            "800;e=" + std::string(256 * 1024, 'e') + "\r\n" + std::string(2048, 'd') + "\r\n";
        for (int i = 0; i < 8; ++i) {
          if (!sink.write(chunk.data(), chunk.size())) return false;
        }
        sink.write("0\r\n\r\n", 5);
        sink.done();
        return true;
      });
    });
    // A redirect with 1 MiB of header lines: more than libcurl itself takes.
    server.Get(R"(/headers-to/(.*))", [](const httplib::Request& req, httplib::Response& res) {
      res.set_redirect(std::string(req.matches[1]));
      for (int i = 0; i < 16384; ++i) res.set_header("X-Filler-" + std::to_string(i), std::string(44, 'h'));
    });
    server.Get(R"(/seen/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      authorization_[req.matches[1]] =
          req.has_header("Authorization") ? req.get_header_value("Authorization") : "(none)";
      res.set_content("ok", "text/plain");
    });
  }

  test::TempDir dir_{"tolvek-https"};
  test::TestPki pki_{dir_};
  std::mutex mutex_;
  std::map<std::string, std::string> authorization_;
  test::TestHttpsServer server_{pki_.server_cert, pki_.server_key, [this](httplib::Server& s) { routes(s); }};
  test::TestHttpsServer other_server_{pki_.server_cert, pki_.server_key,
                                      [this](httplib::Server& s) { routes(s); }};
};

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

TEST_F(HttpsGetTest, FetchesOnlyWhatItCanVerify) {
  const auto got = https_get(server_.url("/doc"), {}, trusting());
  ASSERT_TRUE(got.ok()) << got.error();
  EXPECT_EQ(text_of(got.value().body), "hello");

  // The system's authorities and an unrelated one do not vouch for the test server.
  EXPECT_FALSE(https_get(server_.url("/doc"), {}, {std::nullopt, {1 << 20}}).ok());
  EXPECT_FALSE(https_get(server_.url("/doc"), {}, {pki_.other_ca_cert, {1 << 20}}).ok());
}

// With a file of authorities, that file is all the trust there is: an
// authority in the folder libcurl takes the system's from vouches for
// nothing. The transfer runs in a mount namespace of its own, where a folder
// of the test's stands in for the system's.
TEST_F(HttpsGetTest, AFileOfAuthoritiesIsTheOnlyTrust) {
  const curl_version_info_data* curl = curl_version_info(CURLVERSION_NOW);
  if (curl->capath == nullptr) GTEST_SKIP() << "this libcurl has no folder of authorities";
  const std::filesystem::path system_folder = curl->capath;
  // The folder holds the server's authority under the name OpenSSL looks it
  // up by, and, where the system's bundle lives in it, an unrelated one.
  const auto folder = dir_.path() / "system-authorities";
  std::filesystem::create_directories(folder);
  std::filesystem::copy_file(pki_.ca_cert, folder / "test-ca.pem");
  std::string output;
  ASSERT_EQ(test::run_tool({"openssl", "rehash", folder.string()}, &output), 0) << output;
  if (curl->cainfo != nullptr && std::filesystem::path(curl->cainfo).parent_path() == system_folder) {
    std::filesystem::copy_file(pki_.other_ca_cert, folder / std::filesystem::path(curl->cainfo).filename());
  }
  const auto fetch = [&](const std::string& ca_file) {
    std::string said;
    test::run_tool({"unshare", "--mount", "--map-root-user", "sh", "-c",
                    R"(mount --bind "$1" "$2" && exec "$3" "$4" "$5")", "sh", folder.string(),
                    system_folder.string(), HTTPS_GET_PROBE, server_.url("/doc"), ca_file},
                   &said);
    return said;
  };
  const auto system_trust = fetch("-");
  if (!system_trust.starts_with("fetched") && !system_trust.starts_with("refused: "))
    GTEST_SKIP() << "no mount namespace here: " << system_trust;
  // Without a file the folder vouches for the server: it is the system's trust.
  EXPECT_THAT(system_trust, ::testing::StartsWith("fetched"));
  EXPECT_THAT(fetch(pki_.other_ca_cert.string()), ::testing::StartsWith("refused: "));
  EXPECT_THAT(fetch(pki_.ca_cert.string()), ::testing::StartsWith("fetched"));
}

TEST_F(HttpsGetTest, RefusesPlainHttpAlsoAfterARedirect) {
  test::TestHttpServer plain([](httplib::Server& server) {
    server.Get("/doc", [](const httplib::Request&, httplib::Response& res) {
      res.set_content("plain", "text/plain");
    });
  });
  const auto direct = https_get(plain.base_url() + "/doc", {}, trusting());
  ASSERT_FALSE(direct.ok());
  const auto redirected = https_get(server_.url("/to/" + plain.base_url() + "/doc"), {}, trusting());
  ASSERT_FALSE(redirected.ok());
  EXPECT_THAT(redirected.error(), HasSubstr("http"));
}

TEST_F(HttpsGetTest, TheTokenStaysWithItsHost) {
  const std::vector<std::string> headers{"Authorization: Bearer secret"};
  ASSERT_TRUE(https_get(server_.url("/to//seen/same"), headers, trusting()).ok());
  ASSERT_TRUE(
      https_get(server_.url("/to/" + other_server_.url("/seen/other", "localhost")), headers, trusting())
          .ok());
  ASSERT_TRUE(
      https_get(server_.url("/to/" + other_server_.url("/seen/other-port")), headers, trusting()).ok());
  EXPECT_EQ(seen_authorization("same"), "Bearer secret");
  EXPECT_EQ(seen_authorization("other"), "(none)");
  EXPECT_EQ(seen_authorization("other-port"), "(none)");
}

TEST_F(HttpsGetTest, KeepsToItsSizeLimitAndReportsChunks) {
  const auto too_big = https_get(server_.url("/big"), {}, trusting(4095));
  ASSERT_FALSE(too_big.ok());
  EXPECT_THAT(too_big.error(), HasSubstr("larger than 4095 bytes"));
  EXPECT_TRUE(https_get(server_.url("/big"), {}, trusting(4096)).ok());
  EXPECT_FALSE(https_get(server_.url("/chunked"), {}, trusting(6)).ok());

  std::vector<std::pair<std::uint64_t, std::optional<std::uint64_t>>> chunks;
  const auto hook = [&](std::uint64_t length, std::optional<std::uint64_t> total) {
    chunks.emplace_back(length, total);
  };
  ASSERT_TRUE(https_get(server_.url("/big"), {}, trusting(), hook).ok());
  ASSERT_FALSE(chunks.empty());
  EXPECT_EQ(chunks.front().second, 4096u);
  std::uint64_t sum = 0;
  for (const auto& chunk : chunks) sum += chunk.first;
  EXPECT_EQ(sum, 4096u);

  chunks.clear();
  const auto chunked = https_get(server_.url("/chunked"), {}, trusting(), hook);
  ASSERT_TRUE(chunked.ok()) << chunked.error();
  EXPECT_EQ(text_of(chunked.value().body), "abcdefg");
  ASSERT_FALSE(chunks.empty());
  EXPECT_EQ(chunks.front().second, std::nullopt);

  const auto missing = https_get(server_.url("/missing"), {}, trusting());
  ASSERT_FALSE(missing.ok());
  EXPECT_THAT(missing.error(), HasSubstr("status code 404"));
}

// The bodies of the redirects on the way count too, though libcurl reads
// them for itself and nobody sees them; so does every byte that is no body
// (headers, chunk framing and extensions, trailers), which libcurl drops or
// keeps for itself, beyond the allowance for headers.
TEST_F(HttpsGetTest, EveryByteReceivedCountsTowardTheSizeLimit) {
  const struct {
    const char* path;
    std::uint64_t limit;
    std::optional<std::size_t> body;
  } cases[] = {
      {"/fat-to//doc", 3005, 5},
      {"/fat-to//doc", 3004, std::nullopt},
      {"/fat-to//fat-to//big", 4096 + 6000, 4096},
      {"/fat-to//fat-to//big", 4096 + 5999, std::nullopt},
      {"/endless-to//doc", 64 * 1024, std::nullopt},
      {"/trailers/3", 1 << 20, 5},
      {"/trailers/endless", 1 << 30, std::nullopt},
      {"/extensions", 4 << 20, 8 * 2048},
      {"/extensions", 1 << 20, std::nullopt},
      {"/headers-to//doc", 1 << 30, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " within " + std::to_string(c.limit));
    std::uint64_t reported = 0;
    const auto got = https_get(server_.url(c.path), {}, {pki_.ca_cert, {c.limit, std::chrono::seconds(20)}},
                               [&](std::uint64_t length, auto) { reported += length; });
    ASSERT_EQ(got.ok(), c.body.has_value()) << (got.ok() ? "" : got.error());
    if (got.ok()) {
      EXPECT_EQ(got.value().body.size(), *c.body);
      EXPECT_EQ(reported, *c.body);
    } else {
      EXPECT_THAT(got.error(), ::testing::EndsWith(std::string(c.path) + ": the answer is larger than " +
                                                   std::to_string(c.limit) + " bytes"));
    }
  }
}

// Trailers without end after a valid body: the transfer is cut off long
// before its deadline, and the probe's peak memory (measured by GNU time,
// whose own child starts small) stays near what a small document takes,
// however much the server sends.
TEST_F(HttpsGetTest, EndlessTrailersKeepMemoryBounded) {
  const auto probe = [&](const std::string& path, long& peak_kib) {
    std::string said;
    EXPECT_EQ(
        test::run_tool(
            {"time", "-f", "peak %M KiB", HTTPS_GET_PROBE, server_.url(path), pki_.ca_cert.string()}, &said),
        0);
    const auto peak = said.rfind("peak ");
    if (peak == std::string::npos) return said;
    peak_kib = std::stol(said.substr(peak + 5));
    return said.substr(0, peak);
  };
  long document_kib = 0;
  long trailers_kib = 0;
  ASSERT_EQ(probe("/doc", document_kib), "fetched\n");
  EXPECT_EQ(probe("/trailers/endless", trailers_kib),
            "refused: " + server_.url("/trailers/endless") + ": the answer is larger than 1048576 bytes\n");
  EXPECT_GT(document_kib, 0);
  EXPECT_LT(trailers_kib, document_kib + 16 * 1024);
}

// Only a final 200 delivers a document: no other status counts as one,
// whatever its body, and its body is never reported as progress.
TEST_F(HttpsGetTest, OnlyAFinal200IsADownload) {
  const struct {
    const char* path;
    bool no_content_ok;
    std::optional<std::string> body;
    std::string error;
  } cases[] = {
      {"/doc", false, "hello", ""},
      {"/to//doc", false, "hello", ""},
      {"/empty", true, "", ""},
      {"/empty", false, std::nullopt, "/empty: status code 204 where only 200 delivers a download"},
      {"/nowhere", false, std::nullopt, "/nowhere: status code 302 where only 200 delivers a download"},
      {"/nowhere", true, std::nullopt, "/nowhere: status code 302 where only 200 delivers a download"},
      {"/partial", false, std::nullopt, "/partial: status code 206 where only 200 delivers a download"},
      {"/missing", true, std::nullopt, "/missing: status code 404"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + (c.no_content_ok ? " (204 allowed)" : ""));
    std::uint64_t reported = 0;
    auto options = trusting();
    options.no_content_ok = c.no_content_ok;
    const auto got =
        https_get(server_.url(c.path), {}, options, [&](std::uint64_t length, auto) { reported += length; });
    ASSERT_EQ(got.ok(), c.body.has_value()) << (got.ok() ? "" : got.error());
    if (got.ok()) {
      EXPECT_EQ(text_of(got.value().body), *c.body);
      EXPECT_EQ(reported, c.body->size());
    } else {
      EXPECT_THAT(got.error(), ::testing::EndsWith(c.error));
      EXPECT_EQ(reported, 0u);
    }
  }
}

// A server that sends slowly on purpose is cut off by the deadline or by the
// lowest rate, whichever comes first; each limit alone is enough. Bursts
// that are plenty on average do not save a window that gets too little.
TEST_F(HttpsGetTest, ASlowServerIsCutOff) {
  const struct {
    const char* name;
    const char* path;
    HttpsLimits limits;
    std::string error;
  } cases[] = {
      {"deadline", "/slow", {1 << 20, std::chrono::milliseconds(300), 0, std::chrono::seconds(60)}, ""},
      {"lowest rate",
       "/slow",
       {1 << 20, std::chrono::milliseconds(0), 1024, std::chrono::seconds(1)},
       ": Operation too slow: less than 1024 bytes in the last 1 s"},
      {"lowest rate, in bursts",
       "/bursts",
       {1 << 20, std::chrono::milliseconds(0), 1024, std::chrono::milliseconds(250)},
       ": Operation too slow: less than 256 bytes in the last 250 ms"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto got = https_get(server_.url(c.path), {}, {pki_.ca_cert, c.limits});
    ASSERT_FALSE(got.ok());
    EXPECT_THAT(got.error(), HasSubstr(std::string(c.path) + ": Timeout was reached" + c.error));
  }
}

// The meter on a clock of its own, at the installer's real limits.
TEST(TransferMeter, EveryWindowMustBringItsShare) {
  using namespace std::chrono_literals;
  using Verdict = TransferMeter::Verdict;
  const TransferMeter::Clock::time_point start{};
  const HttpsLimits limits{1 << 30, 1h, 1024, 60s};
  // 6 KiB every 50 s, reported once a second as libcurl does: cut off once
  // the first minute has brought 12 KiB.
  TransferMeter bursts(limits, start);
  std::optional<std::chrono::seconds> cut;
  for (std::chrono::seconds t{1}; t <= 300s && !cut; t += 1s) {
    const std::uint64_t sent = 6144 * static_cast<std::uint64_t>(t / 50s + 1);
    if (bursts.on_progress(start + t, sent) == Verdict::too_slow) cut = t;
  }
  EXPECT_EQ(cut, 60s);

  // Exactly 1 KiB a second is enough for ever; two seconds without a byte
  // then leave the last window 1 KiB short.
  TransferMeter steady(limits, start);
  for (std::chrono::seconds t{0}; t <= 600s; t += 1s) {
    ASSERT_EQ(steady.on_progress(start + t, 1024 * static_cast<std::uint64_t>(t.count() + 1)),
              Verdict::within_limits)
        << t.count();
  }
  EXPECT_EQ(steady.on_progress(start + 601s, 601 * 1024), Verdict::within_limits);
  EXPECT_EQ(steady.on_progress(start + 602s, 601 * 1024), Verdict::too_slow);

  // A whole installer at once, then nothing: the window that starts after
  // the burst is empty.
  TransferMeter stalled(limits, start);
  EXPECT_EQ(stalled.on_progress(start + 500ms, 100 << 20), Verdict::within_limits);
  for (std::chrono::seconds t{1}; t <= 60s; t += 1s)
    EXPECT_EQ(stalled.on_progress(start + t, 100 << 20), Verdict::within_limits);
  EXPECT_EQ(stalled.on_progress(start + 61s, 100 << 20), Verdict::too_slow);
}

TEST(TransferMeter, CountsEveryRequestOfARedirectChain) {
  const TransferMeter::Clock::time_point start{};
  TransferMeter meter({1200, std::chrono::milliseconds(0), 0, std::chrono::seconds(60)}, start);
  for (std::uint64_t request_bytes : {100, 400, 0, 300, 50, 500}) {
    EXPECT_EQ(meter.on_progress(start, request_bytes), TransferMeter::Verdict::within_limits);
  }
  EXPECT_EQ(meter.received(), 400u + 300 + 500);
  EXPECT_EQ(meter.on_progress(start, 501), TransferMeter::Verdict::too_large);
}

// Beyond the bodies' limit, all that arrives has a fixed allowance; the
// header lines libcurl keeps get that allowance alone, whatever the limit.
TEST(TransferMeter, WhatIsNoBodyHasAFixedAllowance) {
  using Verdict = TransferMeter::Verdict;
  const TransferMeter::Clock::time_point start{};
  TransferMeter arrivals({1000, std::chrono::milliseconds(0), 0, std::chrono::seconds(60)}, start);
  EXPECT_EQ(arrivals.on_progress(start, 1000), Verdict::within_limits);
  EXPECT_EQ(arrivals.on_arrival(1000 + kHeaderAllowance), Verdict::within_limits);
  EXPECT_EQ(arrivals.on_arrival(1), Verdict::too_large);
  EXPECT_EQ(arrivals.on_progress(start, 1000), Verdict::too_large);

  TransferMeter header_lines({1 << 30, std::chrono::milliseconds(0), 0, std::chrono::seconds(60)}, start);
  EXPECT_EQ(header_lines.on_header_line(kHeaderAllowance), Verdict::within_limits);
  EXPECT_EQ(header_lines.on_header_line(1), Verdict::too_large);
}

TEST_F(HttpsGetTest, CredentialsInTheAddressStayOutOfErrorTexts) {
  for (const char* path : {"/missing", "/nowhere"}) {
    const auto url = server_.url(path, "updater:pa55word@127.0.0.1");
    const auto got = https_get(url, {}, trusting());
    ASSERT_FALSE(got.ok()) << path;
    EXPECT_THAT(got.error(), ::testing::StartsWith(server_.url(path))) << path;
    EXPECT_THAT(got.error(), Not(HasSubstr("pa55word"))) << path;
    EXPECT_THAT(got.error(), Not(HasSubstr("updater"))) << path;
  }
  // Nor when the connection fails.
  const auto refused = https_get("https://updater:pa55word@127.0.0.1:9/x", {}, trusting());
  ASSERT_FALSE(refused.ok());
  EXPECT_THAT(refused.error(), Not(HasSubstr("pa55word")));
}

TEST(InstallerKind, ToldByTheFirstBytes) {
  const struct {
    std::string bytes;
    std::optional<std::string_view> extension;
  } cases[] = {
      {"MZ\x90", ".exe"},
      {"MZ", ".exe"},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1", 8), ".msi"},
      {std::string("\xD0\xCF\x11\xE0\xA1\xB1\x1A", 7), std::nullopt},
      {"M", std::nullopt},
      {"mz", std::nullopt},
      {"\x7f"
       "ELF",
       std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    const Bytes bytes(c.bytes.begin(), c.bytes.end());
    const auto kind = installer_kind(bytes);
    ASSERT_EQ(kind.ok(), c.extension.has_value()) << c.bytes;
    if (kind.ok()) {
      EXPECT_EQ(installer_extension(kind.value()), *c.extension);
    } else {
      EXPECT_EQ(kind.error(), kBadInstallerText);
    }
  }
  EXPECT_EQ(installer_arguments(InstallerKind::package, "passive"), std::vector<std::string>{"/passive"});
}

TEST(PrivateTempFile, AFreshFolderOnlyThisUserCanOpen) {
  const Bytes bytes{'M', 'Z', 1, 2, 3};
  const auto first = platform::write_private_temp_file("tolvek-setup.exe", bytes);
  const auto second = platform::write_private_temp_file("tolvek-setup.exe", bytes);
  ASSERT_TRUE(first.ok()) << first.error();
  ASSERT_TRUE(second.ok()) << second.error();
  EXPECT_NE(first.value().parent_path(), second.value().parent_path());
  EXPECT_EQ(test::read_file(first.value()), "MZ\x01\x02\x03");
  struct stat folder {};
  ASSERT_EQ(::stat(first.value().parent_path().c_str(), &folder), 0);
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  struct stat file {};
  ASSERT_EQ(::stat(first.value().c_str(), &file), 0);
  EXPECT_EQ(file.st_mode & 077, 0u);
  for (const auto& path : {first.value(), second.value()}) {
    platform::remove_private_temp_file(path);
    EXPECT_FALSE(std::filesystem::exists(path.parent_path()));
  }
  for (const char* name : {"", "../x.exe", "a/b.exe", ".."}) {
    EXPECT_FALSE(platform::write_private_temp_file(name, bytes).ok()) << name;
  }
}

// Once the shell is closing, a written installer goes and nothing starts.
TEST(InstallerHandOver, TheShellsEndRemovesTheInstallerAndStartsNothing) {
  const Bytes bytes{'M', 'Z'};
  InstallerHandOver hand_over;
  const auto written = platform::write_private_temp_file("tolvek-setup.exe", bytes);
  ASSERT_TRUE(written.ok()) << written.error();
  ASSERT_TRUE(hand_over.hold(written.value()).ok());
  EXPECT_EQ(hand_over.held(), written.value());
  hand_over.close();
  EXPECT_FALSE(std::filesystem::exists(written.value().parent_path()));
  EXPECT_EQ(hand_over.held(), std::nullopt);

  int launches = 0;
  const auto launch = [&](const std::filesystem::path&) -> Result<Unit> {
    ++launches;
    return Unit{};
  };
  EXPECT_FALSE(hand_over.start(launch).ok());
  const auto late = platform::write_private_temp_file("tolvek-setup.exe", bytes);
  ASSERT_TRUE(late.ok()) << late.error();
  const auto refused = hand_over.hold(late.value());
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), kShellClosingText);
  EXPECT_FALSE(std::filesystem::exists(late.value().parent_path()));
  EXPECT_FALSE(hand_over.unless_closing([&] { ++launches; }));
  EXPECT_EQ(launches, 0);
}

}  // namespace
}  // namespace tolvek
