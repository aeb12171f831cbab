// The stand-in core refuses bad options and bad scripts with a clear word
// and exit code 2, instead of ending on an uncaught exception, and a port
// that is taken with exit code 1.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "platform/linux/linux_child_processes.hpp"
#include "support/appdata/temp_appdata.hpp"
#include "support/http/raw_server.hpp"

namespace tolvek {
namespace {

using ::testing::HasSubstr;

// code stays empty when no termination event arrives or the spawn fails; output then holds the
// spawn error.
struct Ended {
  std::optional<std::int32_t> code;
  std::string output;
};

// Reads events until next() returns nothing: a terminated event gives the exit code, every other
// event's text is appended in arrival order.
Ended run_stand_in(const std::vector<std::string>& args) {
  auto spawned = LinuxChildProcesses().spawn(TOLVEK_STAND_IN_BINARY, args);
  // A failed spawn makes the EXPECT_EQ on code 2 fail with the spawn error printed as the output.
  if (!spawned) return {std::nullopt, spawned.error()};
  Ended ended;
  while (auto event = spawned.value().events->next()) {
    if (event->kind == ChildEvent::Kind::terminated) {
      ended.code = event->code;
    } else {
      ended.output += event->text;
    }
  }
  return ended;
}

TEST(StandInCore, BadOptionsAndScriptsEndItWithCodeTwo) {
  const auto dir = test::make_temp_dir("stand-in-");
  const struct {
    std::string script;  // empty: no script, the options alone are wrong
    std::vector<std::string> args;
    std::string says;
  } cases[] = {
      {"", {"--port", "abc"}, "--port \"abc\" is not a port (1 to 65535)"},
      {"", {"--port", "70000"}, "--port \"70000\" is not a port"},
      {"", {"--port", "80x"}, "--port \"80x\" is not a port"},
      {R"({"language": 5})", {}, "\"language\" is not a text"},
      {R"({"quit": true})", {}, "\"quit\" is neither"},
      {R"({"answers": {"GET /api/layout": {"status": "500"}}})", {}, "\"status\" is not a status number"},
      {R"({"answers": {"POST /api/quit": {"count": "twice"}}})",
       {},
       "\"count\" is not a positive whole number"},
      {R"({"answers": {"GET /api/layout": {"raw": {"revision": 1}}}})", {}, "\"raw\" is not a text"},
      {R"({"timeline": [{"after_ms": "soon"}]})", {}, "\"after_ms\""},
      {R"([1, 2])", {}, "not a JSON object"},
  };
  int n = 0;
  for (const auto& c : cases) {
    std::vector<std::string> args = c.args;
    if (!c.script.empty()) {
      const auto file = dir / ("script" + std::to_string(n++) + ".json");
      std::ofstream(file) << c.script;
      // A valid port is passed as well, so the script is the only thing left that can be wrong.
      args.insert(args.end(), {"--script", file.string(), "--port", "1"});
    }
    const auto ended = run_stand_in(args);
    // The expected words and the whole output are printed on failure, to show which case went
    // wrong.
    EXPECT_EQ(ended.code, 2) << c.says << "\n" << ended.output;
    EXPECT_THAT(ended.output, HasSubstr("stand-in core: ")) << c.says;
    EXPECT_THAT(ended.output, HasSubstr(c.says));
  }
  std::filesystem::remove_all(dir);
}

TEST(StandInCore, ASecondOneOnTheSamePortCannotListen) {
  // Both runs share this port so that the second finds it taken.
  const std::string port = std::to_string(test::free_port());
  auto first = LinuxChildProcesses().spawn(TOLVEK_STAND_IN_BINARY, {"--port", port});
  ASSERT_TRUE(first.ok()) << first.error();
  std::string said;
  // Gathers the first run's text until it says "listening on", so the second starts only after the
  // first holds the port.
  while (said.find("listening on") == std::string::npos) {
    auto event = first.value().events->next();
    // If the first ends or its events stop before listening, the test stops and prints what it had
    // said so far.
    ASSERT_TRUE(event && event->kind != ChildEvent::Kind::terminated) << said;
    said += event->text;
  }

  const auto second = run_stand_in({"--port", port});
  EXPECT_EQ(second.code, 1) << second.output;
  // A taken port ends with code 1, telling it apart from the code 2 of bad options.
  EXPECT_THAT(second.output, HasSubstr("stand-in core: cannot listen on 127.0.0.1:" + port));
  (void)first.value().handle->kill();
}

}  // namespace
}  // namespace tolvek
