/*
 * Checks the request layer between the shell and the core: the fixed routes with their timeouts
 * and answer use, the header and JSON body sent, and how each failure is worded as the URL, a
 * colon and the reason. Most tests use an httplib server. Tests that need broken, oversized or
 * late answers use RawServer, which writes scripted bytes after given delays. A route marked Read
 * has its body waited for and held to kMaxAnswerBytes. Discarded answers and status failures come
 * back without waiting for the body.
 */
#include "core_link/core_request.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>

#include "support/http/http_server.hpp"
#include "support/http/raw_server.hpp"

namespace tolvek {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::StartsWith;

TEST(CoreRoutes, FollowTheConvention) {
  // Tests pass their own server's base URL in place of this fixed one.
  EXPECT_EQ(CORE_BASE_URL, "http://127.0.0.1:47811");
  EXPECT_EQ(routes::layout_get.timeout, 2000ms);
  EXPECT_EQ(routes::update_shell.timeout, 5000ms);
  EXPECT_EQ(routes::update_shell.path, "/api/update/shell");
  EXPECT_EQ(routes::quit.answer, AnswerUse::Discard);
}

TEST(CoreRequest, SendsTheHeaderAndAJsonBody) {
  std::string seen_header, seen_type, seen_body, seen_method;
  test::TestHttpServer server([&](httplib::Server& s) {
    s.Post("/api/live", [&](const httplib::Request& request, httplib::Response& response) {
      seen_method = request.method;
      seen_header = request.get_header_value("X-Tolvek");
      seen_type = request.get_header_value("Content-Type");
      seen_body = request.body;
      response.set_content("{}", "application/json");
    });
  });
  // The body is sent compactly, so {{"next", true}} arrives as {"next":true}.
  const auto answer = core_post(routes::live, {{"next", true}}, server.base_url());
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(seen_method, "POST");
  EXPECT_EQ(seen_header, "1");
  EXPECT_EQ(seen_type, "application/json");
  EXPECT_EQ(seen_body, R"({"next":true})");
  EXPECT_EQ(answer.value().status, 200);
}

TEST(CoreRequest, GetCarriesNoBodyAndReturnsTheAnswer) {
  std::string seen_header;
  // This starts at 99, so the check fails if the handler never ran.
  std::size_t seen_length = 99;
  test::TestHttpServer server([&](httplib::Server& s) {
    s.Get("/api/language", [&](const httplib::Request& request, httplib::Response& response) {
      seen_header = request.get_header_value("X-Tolvek");
      seen_length = request.body.size();
      response.set_content(R"({"language":"es-ES"})", "application/json");
    });
  });
  const auto answer = core_get(routes::language, server.base_url());
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(seen_header, "1");
  EXPECT_EQ(seen_length, 0u);
  EXPECT_EQ(answer.value().body, R"({"language":"es-ES"})");
  // The answer records the full URL it asked: the base URL plus the route's path.
  EXPECT_EQ(answer.value().url, server.base_url() + "/api/language");
}

// Both a 500 that carries a body and a bodiless 404 fail, and the text names only the URL and the
// status code.
TEST(CoreRequest, StatusFromFourHundredIsAFailure) {
  test::TestHttpServer server([](httplib::Server& s) {
    s.Get("/api/layout", [](const httplib::Request&, httplib::Response& response) {
      response.status = 500;
      response.set_content(R"({"revision":1,"panels":[]})", "application/json");
    });
    s.Post("/api/quit", [](const httplib::Request&, httplib::Response& response) { response.status = 404; });
  });
  const auto layout = core_get(routes::layout_get, server.base_url());
  ASSERT_FALSE(layout.ok());
  EXPECT_EQ(layout.error(), server.base_url() + "/api/layout: status code 500");
  // The quit route's answer is discarded, yet its status is still checked.
  const auto quit = core_post(routes::quit, nlohmann::json::object(), server.base_url());
  ASSERT_FALSE(quit.ok());
  EXPECT_EQ(quit.error(), server.base_url() + "/api/quit: status code 404");
}

TEST(CoreRequest, NothingListeningIsAConnectionFailure) {
  // The detail after "Connection Failed: " varies with the system, so only the start is compared.
  const auto base = test::closed_base_url();
  const auto answer = core_get(routes::layout_get, base);
  ASSERT_FALSE(answer.ok());
  EXPECT_THAT(answer.error(), StartsWith(base + "/api/layout: Connection Failed: "));
}

TEST(CoreRequest, NeverFollowsARedirect) {
  // Atomic because the server's handler thread increments it while the test thread reads it.
  std::atomic<int> elsewhere_hits = 0;
  test::TestHttpServer server([&](httplib::Server& s) {
    s.Post("/api/controls", [](const httplib::Request&, httplib::Response& response) {
      // A 307 would repeat the POST at /elsewhere; the client returns it as the answer instead,
      // and /elsewhere stays unvisited.
      response.set_redirect("/elsewhere", 307);
    });
    s.Post("/elsewhere", [&](const httplib::Request&, httplib::Response&) { ++elsewhere_hits; });
  });
  const auto answer = core_post(routes::controls, {{"press", {{"button", 1}}}}, server.base_url());
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value().status, 307);
  EXPECT_EQ(elsewhere_hits, 0);
}

TEST(CoreRequest, BrokenAnswersAreNamedByTheirKind) {
  struct Case {
    const char* answer;
    const char* kind;
  };
  // The first three break the status line: no code, an unknown version, and no HTTP at all. The
  // fourth has a header line without a colon, and the last closes without a byte. Only the kind is
  // compared, since the detail after it varies.
  const Case cases[] = {
      {"HTTP/1.1 OK\r\n\r\n", "Bad Status"},
      {"HTTP/7.1 200 OK\r\n\r\n", "Bad Status"},
      {"hello\r\n\r\n", "Bad Status"},
      {"HTTP/1.1 200 OK\r\nContent-Length: 1\r\nno colon here\r\n\r\n{", "Bad Header"},
      {"", "Network Error"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh server, so one broken answer cannot affect the next.
    test::RawServer server({{0ms, c.answer}});
    const auto answer = core_get(routes::layout_get, server.base_url());
    ASSERT_FALSE(answer.ok()) << c.answer;
    EXPECT_THAT(answer.error(), StartsWith(server.base_url() + "/api/layout: " + c.kind + ": ")) << c.answer;
  }
}

TEST(CoreRequest, AnAnswerLargerThanTheCapFailsWithoutBeingKept) {
  // The body is `size` spaces, ended either by a Content-Length header or by the server closing
  // the connection.
  const auto answer_of = [](std::size_t size, bool with_length) {
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n";
    head += with_length ? "Content-Length: " + std::to_string(size) + "\r\n" : "Connection: close\r\n";
    return head + "\r\n" + std::string(size, ' ');
  };
  // Exactly the cap fits. One byte more fails whether the length is announced up front or only
  // found while reading to the close.
  const struct {
    std::size_t size;
    bool with_length;
    bool fits;
  } cases[] = {
      {kMaxAnswerBytes, true, true},
      {kMaxAnswerBytes + 1, true, false},
      {kMaxAnswerBytes + 1, false, false},  // ends only when the server closes
  };
  // The cap is under test, not the deadline: a slow machine may take more
  // than the route's 2 s to move 4 MiB under a sanitizer.
  constexpr CoreRoute big_layout{HttpMethod::Get, routes::layout_get.path, 30s, AnswerUse::Read};
  for (const auto& c : cases) {
    test::RawServer server({{0ms, answer_of(c.size, c.with_length)}});
    const auto answer = core_get(big_layout, server.base_url());
    if (c.fits) {
      ASSERT_TRUE(answer.ok()) << answer.error();
      EXPECT_EQ(answer.value().body.size(), c.size);
    } else {
      ASSERT_FALSE(answer.ok()) << c.size;
      // The text spells out the cap, 4194304 bytes, so a change to kMaxAnswerBytes changes this
      // expectation too.
      EXPECT_EQ(answer.error(), server.base_url() + "/api/layout: the answer is larger than 4194304 bytes");
    }
  }
}

// Status and headers at once, the body 2.5 s later: past the 2 s deadline.
std::vector<test::RawStep> late_body() {
  // Content-Length 2 announces "{}", which comes 2500 ms later, after layout_get's 2000 ms
  // deadline.
  return {{0ms, "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 2\r\n\r\n"},
          {2500ms, "{}"}};
}

TEST(CoreRequest, ABodyAfterTheDeadlineFailsWhenRead) {
  test::RawServer server(late_body());
  const auto answer = core_get(routes::layout_get, server.base_url());
  ASSERT_FALSE(answer.ok());
  // The headers came in time, so the failure is in reading the body: a network error whose text
  // holds "Timeout".
  EXPECT_THAT(answer.error(), StartsWith(server.base_url() + "/api/layout: Network Error: "));
  EXPECT_THAT(answer.error(), HasSubstr("Timeout"));
}

TEST(CoreRequest, DiscardedAnswersAreNotWaitedFor) {
  // The server keeps the connection open, so a client that waited for the body would pass the
  // deadline; an ok answer shows it did not wait.
  test::RawServer server(late_body(), /*close_after=*/false);
  const auto answer = core_post(routes::overlays, {{"hidden", false}}, server.base_url());
  ASSERT_TRUE(answer.ok()) << answer.error();
  EXPECT_EQ(answer.value().status, 200);
  // The blank line followed by the JSON shows the body was sent after the header block.
  EXPECT_THAT(server.received(), HasSubstr("\r\n\r\n{\"hidden\":false}"));
}

TEST(CoreRequest, StatusFailureDoesNotWaitForItsBody) {
  // The 503 is known from the first step, so the call fails without waiting 2.5 s for the body.
  test::RawServer server({{0ms, "HTTP/1.1 503 Busy\r\nContent-Length: 2\r\n\r\n"}, {2500ms, "{}"}},
                         /*close_after=*/false);
  const auto answer = core_get(routes::layout_get, server.base_url());
  ASSERT_FALSE(answer.ok());
  EXPECT_EQ(answer.error(), server.base_url() + "/api/layout: status code 503");
}

}  // namespace
}  // namespace tolvek
