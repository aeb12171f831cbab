/*
 * Tests the log. It covers log_seconds stamps, format_log_line, and where log_path puts tolvek.log
 * given APPDATA, XDG_STATE_HOME, HOME and TMPDIR. reset_log empties an earlier run and says why a
 * file can't be written. log_line only appends to an existing file, does not follow a symlink, and
 * keeps lines from concurrent threads whole. ScopedEnvironment puts back every variable a test
 * changes, and TempAppData gives each test its own folder.
 */
#include "base/log.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <sstream>
#include <thread>
#include <vector>

#include "support/appdata/temp_appdata.hpp"

namespace tolvek {
namespace {

using namespace std::chrono;
using test::read_file;

// Splits text at newlines; a final newline adds no empty line.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

TEST(LogFormat, StampsWholeSecondsAndClampsBeforeEpoch) {
  const system_clock::time_point epoch{};
  // Stamps are floored to whole seconds, so 1999 ms gives 1, and any time before the epoch clamps
  // to 0.
  EXPECT_EQ(log_seconds(epoch), 0u);
  EXPECT_EQ(log_seconds(epoch + milliseconds(1999)), 1u);
  EXPECT_EQ(log_seconds(epoch - milliseconds(500)), 0u);
  EXPECT_EQ(log_seconds(epoch - hours(24 * 365)), 0u);
  EXPECT_EQ(log_seconds(epoch + seconds(1765700000)), 1765700000u);
}

TEST(LogFormat, WritesMessagesUnchanged) {
  // Each line is "[seconds] message" plus a newline, and newlines inside the message are kept as
  // they are.
  EXPECT_EQ(format_log_line(0, "started"), "[0] started\n");
  EXPECT_EQ(format_log_line(12, ""), "[12] \n");
  EXPECT_EQ(format_log_line(7, "panic: a\nb"), "[7] panic: a\nb\n");
  EXPECT_EQ(format_log_line(7, "caf\xC3\xA9"), "[7] caf\xC3\xA9\n");
}

// Sets or clears environment variables for one test and restores them after.
class ScopedEnvironment {
 public:
  void set(const char* name, const std::optional<std::string>& value) {
    // Only the first set of a name saves its value, so the destructor restores the value from
    // before the test, not an intermediate one.
    if (!saved_.contains(name)) {
      const char* old = std::getenv(name);
      saved_[name] = old ? std::optional<std::string>(old) : std::nullopt;
    }
    if (value) {
      ::setenv(name, value->c_str(), 1);
    } else {
      ::unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  std::map<std::string, std::optional<std::string>> saved_;
};

TEST(LogFile, LivesUnderAppDataElseInTheUsersOwnFolders) {
  test::TempAppData appdata;  // also the root of every folder below
  const auto root = appdata.dir().string();
  // APPDATA comes first, then XDG_STATE_HOME when it is absolute, then HOME/.local/state, and with
  // none of these, TMPDIR; "Tolvek" is added under each.
  const struct {
    std::optional<std::string> appdata, state, home;
    std::string folder;
  } cases[] = {
      {root + "/roaming", root + "/state", root + "/home", root + "/roaming/Tolvek"},
      {std::nullopt, root + "/state", root + "/home", root + "/state/Tolvek"},
      {std::nullopt, std::nullopt, root + "/home", root + "/home/.local/state/Tolvek"},
      {std::nullopt, "relative/state", root + "/home", root + "/home/.local/state/Tolvek"},
      {std::nullopt, std::nullopt, std::nullopt, root + "/tmp/Tolvek"},
  };
  for (const auto& c : cases) {
    ScopedEnvironment environment;
    environment.set("APPDATA", c.appdata);
    environment.set("XDG_STATE_HOME", c.state);
    environment.set("HOME", c.home);
    environment.set("TMPDIR", root + "/tmp");
    std::filesystem::create_directories(root + "/tmp");
    const std::filesystem::path expected = std::filesystem::path(c.folder) / "tolvek.log";
    EXPECT_EQ(log_path(), expected) << c.folder;
    // reset_log runs before log_line because log_line never creates the file.
    reset_log();
    log_line("hello");
    // The stamp varies, so only the text from "] " onward is compared.
    EXPECT_EQ(read_file(expected).substr(read_file(expected).find("] ")), "] hello\n") << c.folder;
  }
  // A folder the shell makes is its user's alone.
  const auto perms = std::filesystem::status(root + "/tmp/Tolvek").permissions();
  // The folder made under TMPDIR must give read, write and search to its owner only, with nothing
  // for group or others.
  EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
}

TEST(LogFile, AForeignOrSharedFolderInTheTemporaryFolderGetsNoLog) {
  test::TempAppData appdata;
  const auto temp = appdata.dir() / "tmp";
  ScopedEnvironment environment;
  environment.set("APPDATA", std::nullopt);
  environment.set("XDG_STATE_HOME", std::nullopt);
  environment.set("HOME", std::nullopt);
  environment.set("TMPDIR", temp.string());
  std::filesystem::create_directories(temp);
  const auto folder = temp / "Tolvek";

  // Someone else's folder would let them read or swap the log: writable by others, or a link.
  std::filesystem::create_directory(folder);
  // perms::all makes the folder writable by everyone, so log_path refuses it and no log is
  // written.
  std::filesystem::permissions(folder, std::filesystem::perms::all);
  EXPECT_EQ(log_path(), std::nullopt);
  reset_log();
  log_line("secret");
  EXPECT_FALSE(std::filesystem::exists(folder / "tolvek.log"));

  std::filesystem::remove(folder);
  const auto elsewhere = appdata.dir() / "elsewhere";
  std::filesystem::create_directory(elsewhere);
  std::filesystem::permissions(elsewhere, std::filesystem::perms::owner_all);
  // A symlink in the folder's place is refused even though its target belongs to the owner alone.
  std::filesystem::create_directory_symlink(elsewhere, folder);
  EXPECT_EQ(log_path(), std::nullopt);
  reset_log();
  EXPECT_FALSE(std::filesystem::exists(elsewhere / "tolvek.log"));
}

TEST(LogFile, ResetEmptiesAnEarlierRunThenAppends) {
  test::TempAppData appdata;
  reset_log();
  log_line("earlier run");
  reset_log();
  EXPECT_EQ(read_file(appdata.log_file()), "");

  // The stamp is checked against readings taken before and after the writes, so its exact value
  // need not be known.
  const auto before = log_seconds(system_clock::now());
  log_line("Tolvek 0.1.0");
  log_line("started");
  const auto after = log_seconds(system_clock::now());
  const auto lines = lines_of(read_file(appdata.log_file()));
  ASSERT_EQ(lines.size(), 2u);
  std::smatch match;
  ASSERT_TRUE(std::regex_match(lines[0], match, std::regex(R"(\[(\d+)\] Tolvek 0\.1\.0)")));
  const auto stamp = std::stoull(match[1]);
  EXPECT_GE(stamp, before);
  EXPECT_LE(stamp, after);
  EXPECT_THAT(lines[1], ::testing::EndsWith("] started"));
}

TEST(LogFile, ResetSaysWhyAndWhereTheLogCannotBeWritten) {
  const struct {
    const char* what;
    void (*spoil)(const std::filesystem::path& folder);
    bool needs_permissions;  // the superuser writes anywhere
  } cases[] = {
      {"the folder is a file", [](const std::filesystem::path& folder) { std::ofstream(folder) << "x"; },
       false},
      {"the log is a folder",
       [](const std::filesystem::path& folder) {
         std::filesystem::create_directories(folder / "tolvek.log");
       },
       false},
      {"a read-only folder and log",
       [](const std::filesystem::path& folder) {
         std::filesystem::create_directories(folder);
         std::ofstream(folder / "tolvek.log") << "[1] an older run\n";
         std::filesystem::permissions(folder / "tolvek.log", std::filesystem::perms::owner_read);
         std::filesystem::permissions(
             folder, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
       },
       true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The superuser ignores permission bits, so under it the read-only case could not fail and is
    // skipped.
    if (c.needs_permissions && ::geteuid() == 0) continue;
    test::TempAppData appdata;
    const auto folder = appdata.log_file().parent_path();
    c.spoil(folder);
    const auto said = reset_log();
    ASSERT_TRUE(said.has_value());
    EXPECT_THAT(*said,
                ::testing::StartsWith("the log cannot be written: " + appdata.log_file().string() + ": "));
    // Write permission is given back after each case, so the read-only folder can be removed
    // afterwards.
    std::filesystem::permissions(folder, std::filesystem::perms::owner_all);
  }
  test::TempAppData appdata;
  // With an untouched folder, reset_log returns nullopt, meaning nothing stands in the way.
  EXPECT_EQ(reset_log(), std::nullopt);
}

TEST(LogFile, NeverCreatesTheFile) {
  test::TempAppData appdata;
  log_line("before start");
  // Before reset_log there is no file and log_line makes none; once the file is deleted, it stays
  // gone.
  EXPECT_FALSE(std::filesystem::exists(appdata.log_file()));

  reset_log();
  std::filesystem::remove(appdata.log_file());
  log_line("after delete");
  EXPECT_FALSE(std::filesystem::exists(appdata.log_file()));
}

TEST(LogFile, DoesNotFollowALinkInItsPlace) {
  test::TempAppData appdata;
  const auto victim = appdata.dir() / "victim.txt";
  { std::ofstream(victim) << "keep me"; }
  std::filesystem::create_directories(appdata.log_file().parent_path());
  std::filesystem::create_symlink(victim, appdata.log_file());

  reset_log();
  log_line("through the link");
  // The link's target is unchanged after both the reset and the write.
  EXPECT_EQ(read_file(victim), "keep me");
}

TEST(LogFile, LinesFromManyThreadsStayWhole) {
  test::TempAppData appdata;
  reset_log();
  constexpr int kThreads = 8, kLines = 200;
  // 8 threads writing 200 long lines each give 1600 lines; each must match the whole pattern, so
  // no two lines were mixed.
  const std::string padding(100, 'x');
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([t, &padding] {
      for (int i = 0; i < kLines; ++i) log_line("thread " + std::to_string(t) + " " + padding);
    });
  }
  for (auto& thread : threads) thread.join();

  const auto lines = lines_of(read_file(appdata.log_file()));
  ASSERT_EQ(lines.size(), static_cast<std::size_t>(kThreads * kLines));
  const std::regex whole(R"(\[\d+\] thread \d x{100})");
  for (const auto& line : lines) ASSERT_TRUE(std::regex_match(line, whole)) << line;
}

}  // namespace
}  // namespace tolvek
