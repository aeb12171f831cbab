/*
 * Checks fetch_layout and post_layout against a core served by the test. It covers reading a
 * layout whole and taking the revision from the answer to a posted change. It also checks the
 * exact failure texts for a refused status, an empty or incomplete JSON body, nothing listening,
 * and a body that misses the deadline. The JSON failures name a line and column, so their whole
 * text is compared.
 */
#include "core_link/layout.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/http/http_server.hpp"
#include "support/http/raw_server.hpp"

namespace tolvek {
namespace {

using namespace std::chrono_literals;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// A core that answers /api/layout with a fixed status and body.
test::TestHttpServer core_answering(int status, std::string body, std::string* posted = nullptr) {
  // The handlers capture by copy so they outlive this function; the caller must keep `posted`
  // alive while the server runs.
  return test::TestHttpServer([=](httplib::Server& s) {
    const auto answer = [=](const httplib::Request& request, httplib::Response& response) {
      if (posted != nullptr) *posted = request.body;
      response.status = status;
      response.set_content(body, "application/json");
    };
    s.Get("/api/layout", answer);
    s.Post("/api/layout", answer);
  });
}

TEST(FetchLayout, ReadsTheCoresLayout) {
  auto core = core_answering(200, R"({"revision": 3, "panels": []})");
  const auto layout = fetch_layout(core.base_url());
  ASSERT_TRUE(layout.ok()) << layout.error();
  // The answer holds only a revision and panels; the two trailing members are expected as {false,
  // 0} and {0}.
  EXPECT_EQ(layout.value(), (Layout{3, {}, {false, 0}, {0}}));
}

TEST(FetchLayout, FailsWithTheConventionsTexts) {
  auto status_500 = core_answering(500, R"({"revision": 3, "panels": []})");
  EXPECT_EQ(fetch_layout(status_500.base_url()).error(),
            status_500.base_url() + "/api/layout: status code 500");

  auto empty = core_answering(200, "");
  EXPECT_EQ(fetch_layout(empty.base_url()).error(),
            "Failed to read JSON: EOF while parsing a value at line 1 column 0");

  // Column 15 is the end of the 15-character body, where `panels` was still missing.
  auto not_layout = core_answering(200, R"({"revision": 3})");
  EXPECT_EQ(fetch_layout(not_layout.base_url()).error(),
            "Failed to read JSON: missing field `panels` at line 1 column 15");

  const auto nobody = test::closed_base_url();
  EXPECT_THAT(fetch_layout(nobody).error(), StartsWith(nobody + "/api/layout: Connection Failed: "));
}

TEST(FetchLayout, ABodyThatMissesTheDeadlineIsATimeOut) {
  // Part of the body arrives at once and the rest after 2.5 s, past the 2 s deadline.
  test::RawServer core({{0ms, "HTTP/1.1 200 OK\r\nContent-Length: 30\r\n\r\n{\"revision\": 3, "},
                        {2500ms, "\"panels\": []}"}});
  const auto layout = fetch_layout(core.base_url());
  ASSERT_FALSE(layout.ok());
  EXPECT_THAT(layout.error(), StartsWith(core.base_url() + "/api/layout: Network Error: "));
  // The timeout is reported as the request's network error, so the partial body never reaches the
  // JSON reader.
  EXPECT_THAT(layout.error(), Not(HasSubstr("Failed to read JSON")));
}

TEST(PostLayout, SendsTheBodyAndGivesTheRevision) {
  std::string posted;
  auto core = core_answering(200, R"({"revision": 12, "panels": [["a", "/p", 1, 2, 3, 4, true]]})", &posted);
  const auto revision =
      post_layout({{"panel", "a"}, {"x", -5}, {"y", 9}, {"width", 300u}, {"height", 200u}}, core.base_url());
  ASSERT_TRUE(revision.ok()) << revision.error();
  EXPECT_EQ(revision.value(), 12u);
  // The keys arrive sorted, since nlohmann::json objects keep their keys in order.
  EXPECT_EQ(posted, R"({"height":200,"panel":"a","width":300,"x":-5,"y":9})");
}

TEST(PostLayout, AnUnreadableAnswerIsAFailure) {
  auto core = core_answering(200, R"({"ok": true})");
  const auto revision = post_layout({{"panel", "a"}, {"visible", false}}, core.base_url());
  ASSERT_FALSE(revision.ok());
  // An answer without `revision` fails; only the start is compared, because a location follows.
  EXPECT_THAT(revision.error(), StartsWith("Failed to read JSON: missing field `revision`"));

  auto refused = core_answering(409, R"({"revision": 1, "panels": []})");
  // A 409 fails with the URL and status before any JSON is read.
  EXPECT_EQ(post_layout({{"panel", "a"}, {"visible", false}}, refused.base_url()).error(),
            refused.base_url() + "/api/layout: status code 409");
}

}  // namespace
}  // namespace tolvek
