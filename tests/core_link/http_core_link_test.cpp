/*
 * Checks that HttpCoreLink sends each runtime and updater request to its route with the expected
 * method, header and body. Each case also checks that the answer body comes back when it is read,
 * and that a 500 is reported as a failure ending in the request's path. One handler serves all
 * three routes and records the last request under a mutex, because it runs on the server's threads
 * while the test reads what it saw.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "core_link/core_link.hpp"
#include "support/http/http_server.hpp"

namespace tolvek {
namespace {

using ::testing::EndsWith;

// The requests of the force-feedback runtime and the updater: each goes to
// its route with its body, and the answers that are read come back whole.
TEST(HttpCoreLink, RuntimeAndUpdaterRequestsReachTheirRoutes) {
  struct Seen {
    std::string method, path, header, body;
  };
  std::mutex mutex;
  Seen seen;
  // Atomic because the test sets it between calls and the server thread reads it.
  std::atomic<int> status = 200;
  test::TestHttpServer server([&](httplib::Server& s) {
    const auto answer = [&](const httplib::Request& request, httplib::Response& response) {
      std::lock_guard hold(mutex);
      seen = {request.method, request.path, request.get_header_value("X-Tolvek"), request.body};
      response.status = status.load();
      response.set_content(R"({"answer":1})", "application/json");
    };
    s.Post("/api/vx_force", answer);
    s.Get("/api/update/shell", answer);
    s.Post("/api/update", answer);
  });
  HttpCoreLink link(server.base_url());
  // Turns a result into its value or its error text, so either can be compared as a string.
  const auto body_of = [](const Result<std::string>& answer) {
    return answer ? answer.value() : answer.error();
  };

  const struct Case {
    const char* name;
    std::function<Result<std::string>()> request;
    Seen expected;
    // Empty when the answer is not read.
    std::string answer;
  } cases[] = {
      {"force-feedback report",
       [&] {
         // The report is sent wrapped under "report", as the expected body shows.
         return link.post_vx_force_report({{"state", "off"}});
       },
       {"POST", "/api/vx_force", "1", R"({"report":{"state":"off"}})"},
       R"({"answer":1})"},
      {"update endpoint",
       [&] { return link.fetch_update_endpoint(); },
       {"GET", "/api/update/shell", "1", ""},
       R"({"answer":1})"},
      {"update report",
       [&]() -> Result<std::string> {
         // This result is checked only for failure; an empty string then matches the case's empty
         // answer.
         auto posted = link.post_update_report({{"state", "checking"}});
         if (!posted) return Failure{posted.error()};
         return std::string();
       },
       {"POST", "/api/update", "1", R"({"shell":{"state":"checking"}})"},
       ""},
      {"downloaded",
       [&] { return link.post_update_downloaded(); },
       {"POST", "/api/update", "1", R"({"shell":{"state":"downloaded"}})"},
       R"({"answer":1})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // This resets the status, since the previous case left it at 500.
    status = 200;
    const auto answer = c.request();
    ASSERT_TRUE(answer.ok()) << answer.error();
    EXPECT_EQ(body_of(answer), c.answer);
    {
      std::lock_guard hold(mutex);
      EXPECT_EQ(seen.method, c.expected.method);
      EXPECT_EQ(seen.path, c.expected.path);
      EXPECT_EQ(seen.header, c.expected.header);
      EXPECT_EQ(seen.body, c.expected.body);
    }
    // A refusal is the request's failure, named by its address.
    status = 500;
    const auto refused = c.request();
    ASSERT_FALSE(refused.ok());
    // Only the end is compared, because the text starts with the server's base URL, which changes
    // from run to run.
    EXPECT_THAT(refused.error(), EndsWith(std::string(c.expected.path) + ": status code 500"));
  }
}

}  // namespace
}  // namespace tolvek
