// Whole update cycles: a loopback core that scripts the endpoint and the
// answer to "downloaded", a loopback HTTPS update server with a certificate
// of a test authority, real minisign signatures, and a fake launcher.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "base/json_writer.hpp"
#include "main/app/startup_thread.hpp"
#include "support/http/http_server.hpp"
#include "support/https_server.hpp"
#include "support/shell/shell_fixture.hpp"
#include "support/tools.hpp"
#include "updater/cycle/download_progress.hpp"
#include "updater/cycle/self_update.hpp"
#include "updater/release/update_address.hpp"
#include "updater/signature/minisign.hpp"

namespace tolvek {
namespace {

using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;

// What the fake exit throws, so that nothing after it runs.
struct ProcessExit {
  // The exit code passed to the fake exit, which run_cycle returns in place of ending the test
  // process.
  int code;
};

// Events of the core, the update server and the shell in the order they happened.
class Events {
 public:
  // Takes the lock because the core and update server handlers add events while the test body
  // reads and clears them.
  void add(std::string event) {
    std::lock_guard lock(mutex_);
    events_.push_back(std::move(event));
  }
  // Returns a copy made under the lock, so callers can iterate without holding it while servers
  // keep adding events.
  std::vector<std::string> all() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  // Only the events that begin with the prefix, without it.
  std::vector<std::string> with(const std::string& prefix) {
    // Works on one snapshot from all(). For example, with the prefix "core POST /api/update ", the
    // event "core POST /api/update {...}" becomes "{...}", and events without that prefix are
    // dropped.
    std::vector<std::string> out;
    for (const auto& event : all()) {
      if (event.starts_with(prefix)) out.push_back(event.substr(prefix.size()));
    }
    return out;
  }
  // Tests clear between cycles so that later assertions see only the events of the next cycle.
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> events_;
};

// Records each start instead of running anything: the file's name as an event, its bytes read at
// start time, its path and its arguments. The tests then compare exactly what was on disk when the
// installer would have started.
class FakeLauncher final : public InstallerLauncher {
 public:
  explicit FakeLauncher(Events& events) : events_(events) {}
  // The optional fault runs before the refuse check, so a throwing fault leaves the call with
  // neither a Failure nor Unit, which is how the hand-over's exception path is driven.
  Result<Unit> launch(const InstallerStart& start) override {
    events_.add("launch " + start.file.filename().string());
    launched_bytes = test::read_file(start.file);
    launched_file = start.file;
    arguments = start.arguments;
    if (fault) fault();
    // This text comes back in the "failed" report that
    // AFailedStartPutsTheCoreBackBeforeReportingIt expects.
    if (refuse) return Failure{"the installer did not start"};
    return Unit{};
  }
  // When set, the start fails with an ordinary Failure rather than an exception.
  bool refuse = false;
  // Runs in the start, to make it throw.
  std::function<void()> fault;
  // The bytes read from the file at launch, compared against the installer the server served or
  // first served.
  std::string launched_bytes;
  // Stays empty until a launch happens; the fixture's destructor and expect_no_installer_left test
  // it for emptiness.
  std::filesystem::path launched_file;
  std::vector<std::string> arguments;

 private:
  // A reference to the fixture's Events, which is declared before launcher_ so it exists when the
  // launcher is built.
  Events& events_;
};

// The core's side of the update requests.
struct CoreScript {
  // Guards every field below; the core handlers run on the server's side and the test setters run
  // on the test thread, and both take this lock.
  std::mutex mutex;
  // Status of GET /api/update/shell, paired with endpoint_body, which holds the update address and
  // token.
  int endpoint_status = 200;
  std::string endpoint_body;
  // With install false by default, a cycle keeps a downloaded update instead of installing it,
  // unless a test scripts another answer.
  std::string downloaded_answer = R"({"install": false})";
  // Status of a report by its "state" (or "updater" for the key report).
  std::map<std::string, int> report_status;
  // While false, /api/layout answers 503. A quit can clear it, and the start_core hook sets it
  // again; the hand-over's waits follow it, as the hand-over tests show.
  bool layout_up = true;
  // False models a core that keeps answering /api/layout after it was asked to quit.
  bool quit_stops_layout = true;
  // Status returned by /api/quit; 503 models a core that is already gone.
  int quit_status = 200;
};

// Members are built in declaration order, and updates_ depends on that. config() reads key_ and
// pki_, and updater_platform() copies launcher_ and assigns hand_over_, so all of these sit above
// updates_. If hand_over_ were declared below it, its own default initialisation would reset the
// pointer to null afterwards.
class CycleTest : public ::testing::Test {
 public:
  CycleTest() {
    serve_release(release_for("0.2.0", "/setup.exe"));
    // With a NUL early on, as a real executable has.
    installer = std::string("MZ\x90\x00 new tolvek ", 17) + std::string(20000, 'i');
    // Writes the installer, signs it with the release key and serves a release document carrying
    // that signature.
    sign_installer(key_);
    // Every cycle starts by fetching this address and token from the core; the token is checked
    // later as a Bearer header at the update server.
    endpoint(R"({"url": ")" + update_server_.url("/latest.json") + R"(", "token": "tok-123"})");
    // run_cycle drives updates_ directly, so it is attached here, once context_ has been built
    // after it.
    updates_.attach(context_);
  }

  // Launched files are removed here because the fake launcher only notes the path and nothing else
  // cleans it up.
  ~CycleTest() override {
    // A started installer is left for the installer; here nobody runs it.
    if (!launcher_->launched_file.empty()) platform::remove_private_temp_file(launcher_->launched_file);
  }

  // The current version 0.1.0 makes the served 0.2.0 newer, while serving 0.1.0 or 0.0.1 yields
  // "none".
  UpdaterBuildConfig config() {
    UpdaterBuildConfig config;
    config.pubkey = key_.public_line();
    config.current_version = "0.1.0";
    config.target = "windows";
    config.arch = "x86_64";
    // The update server's certificate comes from the test authority.
    config.ca_file_override = pki_.ca_cert.string();
    return config;
  }

  // exit_process notes the event and the hand-over flags, then throws ProcessExit, so nothing
  // after the exit runs and run_cycle can return the exit code.
  UpdaterPlatform updater_platform() {
    UpdaterPlatform platform;
    platform.launcher = launcher_;
    platform.exit_process = [this](int code) {
      events_.add("exit " + std::to_string(code));
      // What the installer finds when the process ends here.
      installing_at_exit = flags().update_installing.load();
      core_stopped_at_exit = flags().core_stopped_for_installer.load();
      throw ProcessExit{code};
    };
    // Short enough that a slow or endless server is cut off within a test.
    platform.release_limits.deadline = std::chrono::seconds(2);
    // 1 << 20 is 1048576 bytes, the limit named by the "installer behind an endless redirect"
    // failure case.
    platform.installer_limits.max_bytes = 1 << 20;
    // The drip routes send 20 bytes per second, well below this 1024 bytes per second floor, so
    // the installer download is cut off after the 1 s window.
    platform.installer_limits.min_bytes_per_second = 1024;
    platform.installer_limits.min_rate_window = std::chrono::seconds(1);
    // Kept so that note_installer can query the hand-over after the platform has been handed to
    // SelfUpdate.
    hand_over_ = platform.hand_over;
    return platform;
  }

  // The installer's file while the hand-over runs, noted by the step that
  // runs then.
  void note_installer() { installer_file = hand_over_->held(); }
  // A step of the hand-over that notes the installer's file, then throws.
  std::function<void()> failing_step(std::string what) {
    // Captures `what` by value because the returned step runs later, inside the cycle, after this
    // call has returned.
    return [this, what] {
      note_installer();
      throw std::runtime_error(what);
    };
  }
  // Checks that each noted installer's parent directory is gone, not just the file. An unset or
  // empty path is skipped, for cases that never reached the file.
  void expect_no_installer_left() {
    // Two candidates: the file noted during the hand-over and the file the launcher was given.
    for (const auto& file : {installer_file, std::optional(launcher_->launched_file)}) {
      if (file && !file->empty()) {
        EXPECT_FALSE(std::filesystem::exists(file->parent_path())) << *file;
      }
    }
  }

  // The signature goes through nlohmann::json dump so its newlines and quotes are escaped inside
  // the document. The host parameter lets a case put credentials in the address.
  std::string release_for(const std::string& version, const std::string& path,
                          const std::string& host = "127.0.0.1") {
    return R"({"version": ")" + version + R"(", "url": ")" + update_server_.url(path, host) +
           R"(", "signature": )" + nlohmann::json(signature).dump() + "}";
  }
  // Locks server_mutex_ because the /latest.json handler reads the body and status on the server's
  // side.
  void serve_release(std::string body, int status = 200) {
    std::lock_guard lock(server_mutex_);
    release_body_ = std::move(body);
    release_status_ = status;
  }
  // Call this after changing `installer`, so the file, the signature and the served document
  // agree. "tampered installer" changes the bytes after signing on purpose.
  void sign_installer(const test::MinisignKey& key) {
    test::write_bytes(dir_.path() / "setup.exe", installer);
    signature = key.sign(dir_.path() / "setup.exe");
    serve_release(release_for("0.2.0", "/setup.exe"));
  }
  // Sets what GET /api/update/shell returns; a status other than 200 fails the cycle before any
  // report.
  void endpoint(std::string body, int status = 200) {
    std::lock_guard lock(script_.mutex);
    script_.endpoint_body = std::move(body);
    script_.endpoint_status = status;
  }
  // The JSON body the core returns to the "downloaded" report; its "install" field decides whether
  // the hand-over runs.
  void answer_downloaded(std::string body) {
    std::lock_guard lock(script_.mutex);
    script_.downloaded_answer = std::move(body);
  }
  // Keyed by report state, with "updater" used for the key report; unscripted states keep the
  // default status 200.
  void fail_report(const std::string& state) {
    std::lock_guard lock(script_.mutex);
    script_.report_status[state] = 500;
  }

  // Runs one cycle as the updates thread would, through an installer start.
  std::optional<int> run_cycle() {
    flags().update_running.store(true);
    try {
      updates_.run_update_cycle();
    } catch (const ProcessExit& exit) {
      return exit.code;
    }
    return std::nullopt;
  }

  UpdateFlags& flags() { return shell_.flags; }
  // Report bodies only, in the order they reached the core.
  std::vector<std::string> reports() { return events_.with("core POST /api/update "); }
  std::vector<std::string> log() { return shell_.log(); }

  // The core's endpoints: the update address, reports, layout and quit. All of them read the
  // script under its lock.
  void core_routes(httplib::Server& server) {
    server.Get("/api/update/shell", [this](const httplib::Request&, httplib::Response& res) {
      events_.add("core GET /api/update/shell");
      std::lock_guard lock(script_.mutex);
      res.status = script_.endpoint_status;
      res.set_content(script_.endpoint_body, "application/json");
    });
    server.Post("/api/update", [this](const httplib::Request& req, httplib::Response& res) {
      events_.add("core POST /api/update " + req.body);
      // Parses without exceptions, so an unparsable body leaves the state as "?" instead of
      // failing the handler.
      const auto body = nlohmann::json::parse(req.body, nullptr, false);
      std::string state = "?";
      if (body.is_object() && body["shell"].is_object()) {
        // A "shell" object without "state" is the key report {"shell":{"updater":...}}, filed
        // under "updater" so that fail_report("updater") can target it.
        state = body["shell"].contains("state") ? body["shell"]["state"].get<std::string>() : "updater";
      }
      std::lock_guard lock(script_.mutex);
      // Only scripted states change the status; the rest keep httplib's default.
      if (script_.report_status.count(state)) res.status = script_.report_status[state];
      // Only the "downloaded" report gets the scripted install answer; every other report gets an
      // empty object.
      res.set_content(state == "downloaded" ? script_.downloaded_answer : "{}", "application/json");
    });
    // The hand-over's waits for the core follow this route: they end at once on 503 and run to
    // their limit while it keeps answering.
    server.Get("/api/layout", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(script_.mutex);
      if (!script_.layout_up) {
        res.status = 503;
        return;
      }
      res.set_content(R"({"revision": 1, "panels": []})", "application/json");
    });
    // A quit also takes the layout down unless quit_stops_layout was cleared, which models a core
    // that ignores the request.
    server.Post("/api/quit", [this](const httplib::Request&, httplib::Response& res) {
      events_.add("core POST /api/quit");
      std::lock_guard lock(script_.mutex);
      if (script_.quit_stops_layout) script_.layout_up = false;
      res.status = script_.quit_status;
      res.set_content("{}", "application/json");
    });
  }

  void update_routes(httplib::Server& server) {
    // The event shows the Authorization header and the version query parameter, so tests can check
    // what reached the update server.
    server.Get("/latest.json", [this](const httplib::Request& req, httplib::Response& res) {
      events_.add("server release " + req.get_header_value("Authorization") + " " +
                  req.get_param_value("version"));
      std::lock_guard lock(server_mutex_);
      res.status = release_status_;
      // The body is set only on 200, so the 204 and 502 answers come back empty.
      if (release_status_ == 200) res.set_content(release_body_, "application/json");
    });
    server.Get("/setup.exe", [this](const httplib::Request& req, httplib::Response& res) {
      events_.add("server download " + req.get_header_value("Authorization"));
      // Serves `installer` as it is at request time, so a test that changes it after a download
      // can tell whether the kept bytes were reused.
      res.set_content(installer, "application/octet-stream");
    });
    server.Get("/plain", [](const httplib::Request&, httplib::Response& res) {
      // An https address that redirects to plain http, to check that the download refuses to leave
      // https.
      res.set_redirect("http://127.0.0.1:9/latest.json");
    });
    server.Get("/empty.exe", [](const httplib::Request&, httplib::Response& res) { res.status = 204; });
    // A redirect that goes nowhere, with a body that looks like an installer.
    server.Get("/nowhere.exe", [](const httplib::Request&, httplib::Response& res) {
      // A 302 without a Location header, so the client has nowhere to follow; the body mimics the
      // start of an executable.
      res.status = 302;
      res.set_content("MZzz", "application/octet-stream");
    });
    // One byte every 50 ms, for at most 20 s: slower than the limits.
    const auto drip = [](const httplib::Request&, httplib::Response& res) {
      res.set_chunked_content_provider("application/octet-stream",
                                       [](std::size_t offset, httplib::DataSink& sink) {
                                         // The offset counts bytes already sent, so the stream
                                         // ends after the 400th byte.
                                         if (offset >= 400) {
                                           sink.done();
                                           return true;
                                         }
                                         std::this_thread::sleep_for(std::chrono::milliseconds(50));
                                         // The first byte is "{" so the answer starts out looking
                                         // like JSON.
                                         return sink.write(offset == 0 ? "{" : " ", 1);
                                       });
    };
    server.Get("/slow.json", drip);
    server.Get("/slow.exe", drip);
    // A redirect to the real thing, after a body without end.
    server.Get(R"(/endless-redirect(\.json|\.exe))", [](const httplib::Request& req, httplib::Response& res) {
      // The captured extension picks the target: ".json" goes to the release document and ".exe"
      // goes to the installer.
      res.set_redirect(req.matches[1] == ".json" ? "/latest.json" : "/setup.exe");
      // The provider always writes another 16384-byte block, so the body never ends. The client
      // must stop at its size limit, 65536 bytes for the document and 1048576 for the installer,
      // as the failure cases expect.
      res.set_chunked_content_provider("text/plain", [](std::size_t, httplib::DataSink& sink) {
        const std::string block(16384, 'r');
        return sink.write(block.data(), block.size());
      });
    });
  }

  // The bytes the update server serves as /setup.exe; tests change them to tamper with or replace
  // the installer.
  std::string installer;
  std::string signature;
  // Set only by note_installer during the hand-over, so it stays empty when no step noted the
  // file.
  std::optional<std::filesystem::path> installer_file;
  // Captured at the fake exit, to check that the hand-over's flags were still set when the process
  // would end.
  bool installing_at_exit = false;
  bool core_stopped_at_exit = false;
  Events events_;
  // Supplies the flags, clock, log and queued threads that the updater and the shell hooks share.
  test::ShellFixture shell_;
  // Keys and certificates are made once for all cycles of the run.
  static const std::filesystem::path& keys_dir() {
    static const test::TempDir dir("tolvek-cycle-keys");
    return dir.path();
  }
  static const test::TestPki& shared_pki() {
    static const test::TestPki pki{keys_dir()};
    return pki;
  }
  static const test::MinisignKey& shared_key(const std::string& name) {
    static const test::MinisignKey release{keys_dir(), "release"};
    static const test::MinisignKey stranger{keys_dir(), "stranger"};
    // Any name other than "release" returns the stranger key.
    return name == "release" ? release : stranger;
  }

  // A fresh directory per fixture, where the signed installer is written.
  test::TempDir dir_{"tolvek-cycle"};
  const test::TestPki& pki_ = shared_pki();
  const test::MinisignKey& key_ = shared_key("release");
  const test::MinisignKey& other_key_ = shared_key("stranger");
  CoreScript script_;
  std::mutex server_mutex_;
  std::string release_body_;
  int release_status_ = 200;
  // Built after script_ and events_, which its handlers use.
  test::TestHttpServer core_server_{[this](httplib::Server& s) { core_routes(s); }};
  test::TestHttpsServer update_server_{pki_.server_cert, pki_.server_key,
                                       [this](httplib::Server& s) { update_routes(s); }};
  HttpCoreLink core_link_{core_server_.base_url()};
  std::shared_ptr<FakeLauncher> launcher_ = std::make_shared<FakeLauncher>(events_);
  // Filled by updater_platform() during the initialisation of updates_ below.
  std::shared_ptr<InstallerHandOver> hand_over_;
  SelfUpdate updates_{config(), updater_platform()};
  // The hooks, in order, are the force loop's stop, the thread starter that queues bodies on the
  // shell, the core's start, which also brings the layout back, and the core's stop. Tests replace
  // single hooks through the context's members.
  UpdaterContext context_{core_link_,
                          shell_.clock,
                          shell_.flags,
                          [this] { events_.add("stop force loop"); },
                          [this](std::function<void()> body) { shell_.threads.push_back(std::move(body)); },
                          [this] {
                            events_.add("start core");
                            std::lock_guard lock(script_.mutex);
                            script_.layout_up = true;
                          },
                          [this] { events_.add("stop core"); }};
};

// One report for a download that takes no time: its first chunk.
::testing::Matcher<std::string> downloading(std::size_t total) {
  return ::testing::MatchesRegex(R"(\{"shell":\{"done":[1-9][0-9]*,"state":"downloading","total":)" +
                                 std::to_string(total) + "}}");
}

TEST_F(CycleTest, NothingNewerReportsNone) {
  // With 0.1.0 offered to a 0.1.0 build, the check finds nothing newer.
  serve_release(release_for("0.1.0", "/setup.exe"));
  EXPECT_EQ(run_cycle(), std::nullopt);
  EXPECT_THAT(reports(), ElementsAre(R"({"shell":{"state":"checking"}})", R"({"shell":{"state":"none"}})"));
  // The token went to the update server, with the placeholders filled in.
  EXPECT_THAT(events_.with("server release "), ElementsAre("Bearer tok-123 "));
  EXPECT_THAT(log(), Contains("updates: nothing to install in the app"));
  EXPECT_FALSE(flags().update_running.load());

  // A server that offers nothing at all answers with no content.
  events_.clear();
  // A 204 with an empty body counts as "none", not as a failure.
  serve_release("", 204);
  EXPECT_EQ(run_cycle(), std::nullopt);
  EXPECT_THAT(reports(), ElementsAre(R"({"shell":{"state":"checking"}})", R"({"shell":{"state":"none"}})"));
}

TEST_F(CycleTest, AKeptUpdateIsOfferedAgainWithoutAnotherDownload) {
  // With the default install:false answer, the update is downloaded and then kept.
  EXPECT_EQ(run_cycle(), std::nullopt);
  EXPECT_THAT(reports(), ElementsAre(R"({"shell":{"state":"checking"}})", downloading(installer.size()),
                                     R"({"shell":{"state":"downloaded"}})"));
  EXPECT_THAT(events_.with("server download "), ElementsAre("Bearer tok-123"));
  EXPECT_THAT(log(), Contains("updates: downloaded; kept while the driver is in the car"));
  EXPECT_TRUE(updates_.has_kept_update());
  EXPECT_FALSE(flags().update_running.load());

  // Twice kept: no endpoint, no check, no download, only "downloaded".
  for (int cycle = 0; cycle < 2; ++cycle) {
    events_.clear();
    EXPECT_EQ(run_cycle(), std::nullopt);
    EXPECT_THAT(events_.all(),
                ElementsAre(std::string("core POST /api/update ") + R"({"shell":{"state":"downloaded"}})"));
    EXPECT_TRUE(updates_.has_kept_update());
  }

  // The bytes installed are those downloaded first, whatever the server holds now.
  const std::string first = installer;
  // Changes the served installer before installing, to show that the install uses the kept bytes
  // and does not download again.
  installer = "MZ changed";
  answer_downloaded(R"({"install": true})");
  events_.clear();
  // An install ends in the fake exit with code 0.
  EXPECT_EQ(run_cycle(), 0);
  EXPECT_EQ(launcher_->launched_bytes, first);
  EXPECT_FALSE(updates_.has_kept_update());
}

TEST_F(CycleTest, AnAllowedInstallStopsEverythingThenHandsOver) {
  answer_downloaded(R"({"install": true, "reason": "parked"})");
  EXPECT_EQ(run_cycle(), 0);
  const auto all = events_.all();
  // Only the events after the "downloaded" report matter here: they show the order in which the
  // stops, the start and the exit run.
  const auto from = std::find(all.begin(), all.end(),
                              std::string("core POST /api/update ") + R"({"shell":{"state":"downloaded"}})");
  ASSERT_NE(from, all.end());
  EXPECT_THAT(std::vector<std::string>(from + 1, all.end()),
              ElementsAre("stop force loop", "core POST /api/quit", "stop core", "launch tolvek-setup.exe",
                          "exit 0"));
  EXPECT_EQ(launcher_->launched_bytes, installer);
  EXPECT_THAT(launcher_->arguments, ElementsAre("/passive"));
  EXPECT_THAT(log(), Contains("updates: installing 0.2.0"));
  EXPECT_THAT(log(), Contains("updates: asking the core to stop for the installer"));
  // The process ended with the hand-over's flags still set, and no failure reported.
  EXPECT_TRUE(installing_at_exit);
  EXPECT_TRUE(core_stopped_at_exit);
  EXPECT_THAT(reports(), Not(Contains(HasSubstr("failed"))));
}

TEST_F(CycleTest, AFailedStartPutsTheCoreBackBeforeReportingIt) {
  answer_downloaded(R"({"install": true})");
  // The launch fails cleanly, so the core must be started again and told the key before "failed"
  // is reported.
  launcher_->refuse = true;
  EXPECT_EQ(run_cycle(), std::nullopt);
  const auto all = events_.all();
  const auto from = std::find(all.begin(), all.end(), "stop force loop");
  ASSERT_NE(from, all.end());
  EXPECT_THAT(
      std::vector<std::string>(from, all.end()),
      ElementsAre("stop force loop", "core POST /api/quit", "stop core", "launch tolvek-setup.exe",
                  "start core", std::string("core POST /api/update ") + R"({"shell":{"updater":true}})",
                  std::string("core POST /api/update ") +
                      R"({"shell":{"error":"the installer did not start","state":"failed"}})"));
  EXPECT_FALSE(flags().update_installing.load());
  EXPECT_FALSE(flags().core_stopped_for_installer.load());
  EXPECT_FALSE(flags().update_running.load());
  EXPECT_FALSE(updates_.has_kept_update());
  EXPECT_THAT(log(), Contains("updates: the installer did not start"));
  // The installer file is not left behind.
  EXPECT_EQ(launcher_->launched_bytes, installer);
  // The refused installer's file has been removed by the time the cycle returns.
  EXPECT_FALSE(std::filesystem::exists(launcher_->launched_file));
}

// However the hand-over ends short of a started installer, also by an
// exception from one of its steps, the core is put back where it had been
// stopped, "failed" is reported, no installer file stays, and the cycle's
// flags leave room for the next cycle and give the watch loop back its rule
// for a core that is gone.
TEST_F(CycleTest, AnExceptionFromAStepOfTheHandOverIsAFailedInstall) {
  // core_stopped says whether the core was already stopped when the step failed. Only then are
  // "start core" and the key report expected before "failed".
  const struct {
    const char* name;
    std::function<void(CycleTest&)> arrange;
    std::string error;
    bool core_stopped;
  } cases[] = {
      {"the force loop's stop",
       [](CycleTest& t) { t.context_.stop_vx_force = t.failing_step("no force loop stop"); },
       "no force loop stop", false},
      {"the core's stop", [](CycleTest& t) { t.context_.stop_core = t.failing_step("no stop"); }, "no stop",
       true},
      {"the installer's start",
       [](CycleTest& t) { t.launcher_->fault = [] { throw std::runtime_error("the launcher broke"); }; },
       "the launcher broke", true},
      {"the installer's start, with no std::exception",
       [](CycleTest& t) { t.launcher_->fault = [] { throw 42; }; }, "an unknown exception", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // ::testing::Test leaves TestBody pure virtual, so a local subclass is needed to build a fresh
    // fixture for each case.
    struct Run : CycleTest {
      void TestBody() override {}
    } t;
    // The arrangement swaps one hook or launcher fault before the install answer is scripted.
    c.arrange(t);
    t.answer_downloaded(R"({"install": true})");
    EXPECT_EQ(t.run_cycle(), std::nullopt);
    const std::string error = "the hand-over to the installer failed: " + c.error;
    const std::string key_report = std::string("core POST /api/update ") + R"({"shell":{"updater":true}})";
    const std::string failed = std::string("core POST /api/update ") +
                               nlohmann::json({{"shell", {{"state", "failed"}, {"error", error}}}}).dump();
    // The core is started again and told the key before "failed" goes out.
    std::vector<std::string> put_back;
    // Keeps only the three events whose order matters, ignoring the others that come between them.
    for (const auto& event : t.events_.all()) {
      if (event == "start core" || event == key_report || event == failed) put_back.push_back(event);
    }
    if (c.core_stopped) {
      EXPECT_THAT(put_back, ElementsAre("start core", key_report, failed));
    } else {
      EXPECT_THAT(put_back, ElementsAre(failed));
    }
    EXPECT_THAT(t.log(), Contains("updates: " + error));
    t.expect_no_installer_left();
    EXPECT_FALSE(t.flags().update_running.load());
    EXPECT_FALSE(t.flags().update_installing.load());
    EXPECT_FALSE(t.flags().core_stopped_for_installer.load());
    EXPECT_FALSE(t.updates_.has_kept_update());
  }
}

// The shell closes while the hand-over waits for the core: the installer's
// file goes with it, and neither the installer nor the core starts.
TEST_F(CycleTest, TheShellsEndDuringTheHandOverLeavesNothingBehind) {
  answer_downloaded(R"({"install": true})");
  // The shell exit is triggered from inside the core's stop, while the hand-over is waiting there,
  // after noting the installer's file.
  context_.stop_core = [this] {
    events_.add("stop core");
    note_installer();
    updates_.on_shell_exit();
  };
  EXPECT_EQ(run_cycle(), std::nullopt);
  ASSERT_TRUE(installer_file.has_value());
  expect_no_installer_left();
  EXPECT_THAT(events_.all(), Not(Contains(HasSubstr("launch"))));
  EXPECT_THAT(events_.all(), Not(Contains("start core")));
  EXPECT_THAT(reports().back(), HasSubstr(R"("error":"the shell is closing")"));
  EXPECT_FALSE(flags().update_installing.load());
  EXPECT_FALSE(flags().core_stopped_for_installer.load());
}

TEST_F(CycleTest, ABuildWithItsOwnAuthoritySaysSoOnce) {
  // Logged once when SelfUpdate is built with a CA override; the fixture's updates_ has already
  // logged it before the test body starts.
  const std::string said = "updates: this build trusts the update server's certificate only through " +
                           pki_.ca_cert.string() + ", not the system's authorities";
  EXPECT_THAT(log(), ElementsAre(said));
  EXPECT_EQ(run_cycle(), std::nullopt);
  const auto after = log();
  EXPECT_EQ(std::count(after.begin(), after.end(), said), 1);
  // A build with the system's authorities says nothing of them.
  auto product = config();
  product.ca_file_override.clear();
  const auto lines = log().size();
  // A second updater built without the override must add no log line.
  SelfUpdate updates(product, updater_platform());
  EXPECT_EQ(log().size(), lines);
}

// Each failure ends the cycle with its text, logged and reported; the token
// never appears in either.
TEST_F(CycleTest, EachFailureIsReportedWithItsText) {
  // The expected texts are matched as substrings of the reported error, so a case can name only
  // its distinctive part.
  const std::string insecure(kInsecureEndpointText);
  const std::string not_a_download = " where only 200 delivers a download";
  const struct Case {
    const char* name;
    std::function<void(CycleTest&)> arrange;
    std::string error;
    // The reports before "failed".
    std::vector<std::string> before;
  } cases[] = {
      {"endpoint request",
       [](CycleTest& t) { t.endpoint("{}", 500); },
       "/api/update/shell: status code 500",
       {}},
      {"endpoint without url",
       [](CycleTest& t) { t.endpoint(R"({"token": "tok-123"})"); },
       "Failed to read JSON: missing field `url`",
       {}},
      {"malformed url",
       [](CycleTest& t) { t.endpoint(R"({"url": "latest.json"})"); },
       "invalid update address",
       {}},
      {"http endpoint",
       [](CycleTest& t) { t.endpoint(R"({"url": "http://127.0.0.1:9/latest.json"})"); },
       insecure,
       {}},
      {"token with a line feed",
       [](CycleTest& t) {
         // The line feed in the token would inject a second header, so the request fails before
         // anything is sent.
         t.endpoint(R"({"url": ")" + t.update_server_.url("/latest.json") +
                    R"(", "token": "tok-123\nX-Evil: 1"})");
       },
       "failed to parse header value",
       {}},
      {"checking report",
       [](CycleTest& t) { t.fail_report("checking"); },
       "/api/update: status code 500",
       {R"({"shell":{"state":"checking"}})"}},
      {"https endpoint redirecting to http",
       [](CycleTest& t) { t.endpoint(R"({"url": ")" + t.update_server_.url("/plain") + R"("})"); },
       "http",
       {R"({"shell":{"state":"checking"}})"}},
      {"bad release document",
       [](CycleTest& t) { t.serve_release(R"({"version": "0.2.0"})"); },
       "Could not fetch a valid release JSON from the remote",
       {R"({"shell":{"state":"checking"}})"}},
      {"release server error",
       [](CycleTest& t) { t.serve_release("", 502); },
       "status code 502",
       {R"({"shell":{"state":"checking"}})"}},
      {"none report",
       [](CycleTest& t) {
         t.serve_release(t.release_for("0.0.1", "/setup.exe"));
         t.fail_report("none");
       },
       "/api/update: status code 500",
       {R"({"shell":{"state":"checking"}})", R"({"shell":{"state":"none"}})"}},
      {"download",
       [](CycleTest& t) { t.serve_release(t.release_for("0.2.0", "/gone.exe")); },
       "status code 404",
       {R"({"shell":{"state":"checking"}})"}},
      {"download over http",
       [](CycleTest& t) {
         // Expects only the "checking" report before "failed", so the http address fails before
         // any download report.
         t.serve_release(R"({"version": "0.2.0", "url": "http://127.0.0.1:9/setup.exe", "signature": "s"})");
       },
       std::string(kInsecureInstallerText),
       {R"({"shell":{"state":"checking"}})"}},
      {"download answered with no content",
       [](CycleTest& t) { t.serve_release(t.release_for("0.2.0", "/empty.exe")); },
       "/empty.exe: status code 204" + not_a_download,
       {R"({"shell":{"state":"checking"}})"}},
      {"download redirected nowhere",
       [](CycleTest& t) { t.serve_release(t.release_for("0.2.0", "/nowhere.exe")); },
       "/nowhere.exe: status code 302" + not_a_download,
       {R"({"shell":{"state":"checking"}})"}},
      {"release document redirected nowhere",
       [](CycleTest& t) { t.endpoint(R"({"url": ")" + t.update_server_.url("/nowhere.exe") + R"("})"); },
       "/nowhere.exe: status code 302" + not_a_download,
       {R"({"shell":{"state":"checking"}})"}},
      {"release document behind an endless redirect",
       [](CycleTest& t) {
         t.endpoint(R"({"url": ")" + t.update_server_.url("/endless-redirect.json") + R"("})");
       },
       "/endless-redirect.json: the answer is larger than 65536 bytes",
       {R"({"shell":{"state":"checking"}})"}},
      {"installer behind an endless redirect",
       [](CycleTest& t) { t.serve_release(t.release_for("0.2.0", "/endless-redirect.exe")); },
       "/endless-redirect.exe: the answer is larger than 1048576 bytes",
       {R"({"shell":{"state":"checking"}})"}},
      {"release document too slow",
       [](CycleTest& t) { t.endpoint(R"({"url": ")" + t.update_server_.url("/slow.json") + R"("})"); },
       "/slow.json: Timeout was reached",
       {R"({"shell":{"state":"checking"}})"}},
      {"installer too slow",
       [](CycleTest& t) { t.serve_release(t.release_for("0.2.0", "/slow.exe")); },
       "/slow.exe: Timeout was reached: Operation too slow: less than 1024 bytes in the last 1 s",
       {R"({"shell":{"state":"checking"}})", "downloading"}},
      {"endpoint with credentials",
       [](CycleTest& t) {
         // The token appears as userinfo in the address, and the checks at the end of the loop
         // require that it reach neither the log nor the error.
         t.endpoint(R"({"url": ")" + t.update_server_.url("/gone.json", "me:tok-123@127.0.0.1") + R"("})");
       },
       "/gone.json: status code 404",
       {R"({"shell":{"state":"checking"}})"}},
      {"installer address with credentials",
       [](CycleTest& t) { t.serve_release(t.release_for("0.2.0", "/gone.exe", "me:tok-123@127.0.0.1")); },
       "status code 404",
       {R"({"shell":{"state":"checking"}})"}},
      {"downloaded report",
       [](CycleTest& t) { t.fail_report("downloaded"); },
       "/api/update: status code 500",
       {R"({"shell":{"state":"checking"}})", "downloading", R"({"shell":{"state":"downloaded"}})"}},
      {"answer given twice",
       [](CycleTest& t) { t.answer_downloaded(R"({"install": true, "install": false})"); },
       "Failed to read JSON: duplicate field `install`",
       {R"({"shell":{"state":"checking"}})", "downloading", R"({"shell":{"state":"downloaded"}})"}},
      {"signed with another key",
       [](CycleTest& t) {
         // Re-signs with the stranger key. The failure comes after "downloaded", once install is
         // answered true.
         t.sign_installer(t.other_key_);
         t.answer_downloaded(R"({"install": true})");
       },
       std::string(kDifferentKeyText),
       {R"({"shell":{"state":"checking"}})", "downloading", R"({"shell":{"state":"downloaded"}})"}},
      {"tampered installer",
       [](CycleTest& t) {
         // Appended after signing, so the served bytes no longer match the served signature.
         t.installer += "!";
         t.answer_downloaded(R"({"install": true})");
       },
       std::string(kVerificationFailedText),
       {R"({"shell":{"state":"checking"}})", "downloading", R"({"shell":{"state":"downloaded"}})"}},
      {"edited trusted comment",
       [](CycleTest& t) {
         // The found position is that of the "\n", and 18 is the length of "\ntrusted comment: ",
         // so the "x" lands at the start of the comment's text.
         const auto at = t.signature.find("\ntrusted comment: ") + 18;
         t.signature.insert(at, "x");
         t.serve_release(t.release_for("0.2.0", "/setup.exe"));
         t.answer_downloaded(R"({"install": true})");
       },
       std::string(kVerificationFailedText),
       {R"({"shell":{"state":"checking"}})", "downloading", R"({"shell":{"state":"downloaded"}})"}},
      {"not an installer",
       [](CycleTest& t) {
         // A correctly signed file that is not an executable, to reach the format check rather
         // than the signature check.
         t.installer = "#!/bin/sh\necho hello\n";
         t.sign_installer(t.key_);
         t.answer_downloaded(R"({"install": true})");
       },
       "invalid updater binary format",
       {R"({"shell":{"state":"checking"}})", "downloading", R"({"shell":{"state":"downloaded"}})"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh fixture per case: the scripts and the log start clean.
    struct Run : CycleTest {
      void TestBody() override {}
    } t;
    c.arrange(t);
    EXPECT_EQ(t.run_cycle(), std::nullopt);
    auto got = t.reports();
    ASSERT_FALSE(got.empty());
    // The last report must be "failed". The ones before it are compared by substring, so a
    // "downloading" entry matches whatever its byte counts are.
    const auto failed = nlohmann::json::parse(got.back());
    EXPECT_EQ(failed["shell"]["state"], "failed");
    const std::string error = failed["shell"]["error"];
    EXPECT_THAT(error, HasSubstr(c.error));
    got.pop_back();
    ASSERT_EQ(got.size(), c.before.size()) << ::testing::PrintToString(got);
    for (std::size_t i = 0; i < got.size(); ++i) EXPECT_THAT(got[i], HasSubstr(c.before[i]));
    EXPECT_THAT(t.log(), Contains("updates: " + error));
    // Checks every log line, not just the one with the error, for the token.
    for (const auto& line : t.log()) EXPECT_THAT(line, Not(HasSubstr("tok-123")));
    EXPECT_THAT(error, Not(HasSubstr("tok-123")));
    // Nothing was stopped, nothing kept, and a new cycle may start.
    EXPECT_THAT(t.events_.all(), Not(Contains("stop force loop")));
    EXPECT_THAT(t.events_.all(), Not(Contains(HasSubstr("launch"))));
    EXPECT_FALSE(t.updates_.has_kept_update());
    EXPECT_FALSE(t.flags().update_running.load());
    EXPECT_FALSE(t.flags().update_installing.load());
  }
}

TEST_F(CycleTest, AKeptUpdateIsDroppedWhenItsOfferFails) {
  EXPECT_EQ(run_cycle(), std::nullopt);
  ASSERT_TRUE(updates_.has_kept_update());
  // A null install is not a boolean answer, so the offer fails and the kept update is dropped.
  answer_downloaded(R"({"install": null})");
  events_.clear();
  EXPECT_EQ(run_cycle(), std::nullopt);
  EXPECT_FALSE(updates_.has_kept_update());
  ASSERT_EQ(reports().size(), 2u);
  EXPECT_THAT(reports()[1], HasSubstr(R"("state":"failed")"));
  // The next cycle checks from the start.
  events_.clear();
  // With the kept update gone, the next cycle must fetch the update address from the core again.
  answer_downloaded("{}");
  EXPECT_EQ(run_cycle(), std::nullopt);
  EXPECT_THAT(events_.all(), Contains("core GET /api/update/shell"));
}

// First chunk at 0 ms posts done 100. At 249 ms nothing is posted; at 250 ms done 300 is posted. A
// chunk at the same instant, with no total, is held back. 300 ms later it posts done 450, which is
// 100·4 + 50, with total null.
TEST_F(CycleTest, ProgressIsReportedForTheFirstChunkThenEvery250Ms) {
  std::vector<nlohmann::json> posted;
  test::FakeClock clock;
  DownloadProgress progress(clock, [&](const nlohmann::json& report) { posted.push_back(report); });
  progress.on_chunk(100, 1000);
  clock.advance(std::chrono::milliseconds(249));
  progress.on_chunk(100, 1000);
  clock.advance(std::chrono::milliseconds(1));
  progress.on_chunk(100, 1000);
  progress.on_chunk(100, std::nullopt);
  clock.advance(std::chrono::milliseconds(300));
  progress.on_chunk(50, std::nullopt);
  ASSERT_EQ(posted.size(), 3u);
  // write_json sorts the keys, so the expected text lists them alphabetically.
  EXPECT_EQ(write_json({{"shell", posted[0]}}),
            R"({"shell":{"done":100,"state":"downloading","total":1000}})");
  EXPECT_EQ(posted[1]["done"], 300);
  EXPECT_EQ(write_json(posted[2]), R"({"done":450,"state":"downloading","total":null})");
}

TEST_F(CycleTest, HandOverWithTheCoreAlreadyGone) {
  {
    std::lock_guard lock(script_.mutex);
    script_.layout_up = false;
    // The core is gone: quit answers 503 and the layout is already down.
    script_.quit_status = 503;
  }
  const auto started = shell_.clock.since_start();
  // Called directly, outside a cycle, to isolate the stop and its wait.
  updates_.stop_core_for_installer();
  EXPECT_THAT(events_.all(), ElementsAre("stop force loop", "core POST /api/quit", "stop core"));
  EXPECT_THAT(log(), Contains("updates: the core didn't answer (" + core_server_.base_url() +
                              "/api/quit: status code 503)"));
  // No waiting once the core no longer answers.
  EXPECT_EQ(shell_.clock.since_start(), started);
}

TEST_F(CycleTest, HandOverWaitsAtMost8sForACoreThatStaysUp) {
  {
    std::lock_guard lock(script_.mutex);
    // The core keeps answering after quit, so the wait runs its full course.
    script_.quit_stops_layout = false;
  }
  updates_.stop_core_for_installer();
  EXPECT_THAT(events_.all(), ElementsAre("stop force loop", "core POST /api/quit", "stop core"));
  // 40 pauses of kCoreQuitPause are the 8 s limit of the test's name.
  EXPECT_EQ(shell_.clock.sleeps.size(), 40u);
  for (auto pause : shell_.clock.sleeps) EXPECT_EQ(pause, kCoreQuitPause);
  // The flag stays set after the stop even though the core never went down.
  EXPECT_TRUE(flags().core_stopped_for_installer.load());
}

TEST_F(CycleTest, ACoreThatDoesNotComeBackIsStillToldTheKey) {
  answer_downloaded(R"({"install": true})");
  launcher_->refuse = true;
  // The replaced start hook leaves the layout down, so the wait for the core never ends early.
  context_.start_core = [this] { events_.add("start core"); };  // and it never answers
  // The key report fails as well; it is logged, and the cycle still reports "failed".
  fail_report("updater");
  EXPECT_EQ(run_cycle(), std::nullopt);
  // 45 s of waiting, every 250 ms.
  EXPECT_EQ(shell_.clock.since_start(), std::chrono::milliseconds(45000));
  EXPECT_THAT(log(), Contains("updates: " + core_server_.base_url() + "/api/update: status code 500"));
  EXPECT_FALSE(flags().update_installing.load());
  EXPECT_THAT(reports().back(), HasSubstr(R"("state":"failed")"));
}

}  // namespace
}  // namespace tolvek

namespace tolvek {
namespace {

// The watch loop's side: the start-up report and the start of cycles.
class StartTest : public CycleTest {
 public:
  // A context whose update hooks are `updates`, on this test's core unless
  // another is given; `updates` is attached to the same core and threads.
  ShellContext context_with(SelfUpdate& updates, std::function<void(std::function<void()>)> start_thread,
                            CoreLink* core = nullptr) {
    // Defaults to the fixture's core, which serves the scripted routes.
    CoreLink& link = core != nullptr ? *core : core_link_;
    // Stored in the member so the context outlives this call while `updates` stays attached to it;
    // its stop and start hooks do nothing.
    updater_context_.emplace(
        UpdaterContext{link, shell_.clock, shell_.flags, [] {}, start_thread, [] {}, [] {}});
    updates.attach(*updater_context_);
    return ShellContext{
        shell_.shell,           shell_.windows, shell_.tray, shell_.shortcuts, shell_.no_children, link,
        shell_.clock,           shell_.flags,   updates,     shell_.overlays,  [](int) {},         [] {},
        std::move(start_thread)};
  }
  std::optional<UpdaterContext> updater_context_;
  // A build whose public key is still the placeholder, which the updater treats as having no key.
  UpdaterBuildConfig keyless() {
    auto config = this->config();
    config.pubkey = std::string(kUpdaterKeyPlaceholder);
    return config;
  }
};

TEST_F(StartTest, ABuildWithoutAKeySaysSoAndNeverStartsACycle) {
  SelfUpdate updates(keyless(), updater_platform());
  auto context =
      context_with(updates, [this](std::function<void()> body) { shell_.threads.push_back(body); });
  StartupThread startup(context);
  startup.finish_startup();
  EXPECT_THAT(reports(), ElementsAre(R"({"shell":{"updater":false}})"));
  EXPECT_THAT(log(), Contains("updates: this build has no updater key; the page offers the download"));

  // The last argument of layout_of carries the count of update requests; each rise is taken as a
  // baseline, but no cycle starts without a key.
  for (std::uint64_t asks : {0, 1, 2}) startup.apply_layout(test::layout_of(1, {}, false, 0, asks));
  EXPECT_TRUE(shell_.threads.empty());
  EXPECT_FALSE(flags().update_running.load());
  // The rises were still taken as baselines.
  EXPECT_EQ(flags().last_update_asks.load(), 2u);
}

TEST_F(StartTest, ABuildWithAKeyStartsOneCyclePerRise) {
  auto context =
      context_with(updates_, [this](std::function<void()> body) { shell_.threads.push_back(body); });
  StartupThread startup(context);
  startup.finish_startup();
  EXPECT_THAT(reports(), ElementsAre(R"({"shell":{"updater":true}})"));
  EXPECT_THAT(log(), Not(Contains(HasSubstr("no updater key"))));

  serve_release(release_for("0.1.0", "/setup.exe"));
  // The first value seen becomes the baseline and starts nothing.
  startup.apply_layout(test::layout_of(1, {}, false, 0, 3));  // the baseline
  EXPECT_TRUE(shell_.threads.empty());
  // The rise to 4 queues one cycle thread and sets update_running.
  startup.apply_layout(test::layout_of(1, {}, false, 0, 4));
  // A rise while the cycle has not ended is used up.
  startup.apply_layout(test::layout_of(1, {}, false, 0, 5));
  ASSERT_EQ(shell_.threads.size(), 1u);
  EXPECT_TRUE(flags().update_running.load());
  shell_.run_threads();
  EXPECT_FALSE(flags().update_running.load());
  EXPECT_THAT(reports().back(), R"({"shell":{"state":"none"}})");
  startup.apply_layout(test::layout_of(1, {}, false, 0, 6));
  EXPECT_EQ(shell_.threads.size(), 1u);
}

TEST_F(StartTest, AThreadThatCannotStartLeavesRoomForTheNextRequest) {
  // Three kinds of throw from the thread starter: a system_error, bad_alloc, and a
  // non-std::exception value.
  const std::function<void()> faults[] = {
      [] { throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again)); },
      [] { throw std::bad_alloc(); },
      [] { throw 42; },
  };
  std::uint64_t asks = 0;
  for (const auto& fault : faults) {
    // Each fault gets its own StartupThread, so the first layout sets the baseline and the second
    // is a rise.
    auto context = context_with(updates_, [&fault](std::function<void()>) { fault(); });
    StartupThread startup(context);
    startup.apply_layout(test::layout_of(1, {}, false, 0, asks));
    startup.apply_layout(test::layout_of(1, {}, false, 0, ++asks));
    // A failed start must clear update_running, or no later rise could start a cycle.
    EXPECT_FALSE(flags().update_running.load());
  }
  // Each of the three faults logs one line; the int throw is named as an unknown exception.
  EXPECT_THAT(log(), Contains(HasSubstr("updates: the update thread could not start (")).Times(3));
  EXPECT_THAT(log(), Contains("updates: the update thread could not start (an unknown exception)"));
}

TEST_F(StartTest, TheKeyReportWithTheCoreDownIsLoggedAndDropped) {
  SelfUpdate updates(keyless(), updater_platform());
  // A link to port 9, where no core listens, so the key report fails to connect.
  HttpCoreLink down("http://127.0.0.1:9");
  auto context = context_with(
      updates, [](std::function<void()>) {}, &down);
  // Sent directly; the failure is logged and not retried.
  updates.report_updater_key();
  // After the fixture's updater and this one said which authority they trust.
  EXPECT_THAT(log(),
              ElementsAre(HasSubstr("updates: this build trusts"), HasSubstr("updates: this build trusts"),
                          "updates: this build has no updater key; the page offers the download",
                          HasSubstr("updates: http://127.0.0.1:9/api/update: Connection Failed")));
}

}  // namespace
}  // namespace tolvek
