#include "tools.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/appdata/temp_appdata.hpp"

extern char** environ;

namespace tolvek::test {

int run_tool(const std::vector<std::string>& argv, std::string* output) {
  std::vector<char*> args;
  for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) return -1;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_adddup2(&actions, pipe_fds[1], STDERR_FILENO);
  posix_spawn_file_actions_addclose(&actions, pipe_fds[0]);
  pid_t pid = 0;
  const int spawned = ::posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipe_fds[1]);
  std::string text;
  char buffer[4096];
  ssize_t got = 0;
  while ((got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0)
    text.append(buffer, static_cast<std::size_t>(got));
  ::close(pipe_fds[0]);
  if (output) *output = text;
  if (spawned != 0) return -1;
  int status = 0;
  if (::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

namespace {

void must(const std::vector<std::string>& argv) {
  std::string output;
  if (run_tool(argv, &output) != 0) throw std::runtime_error(argv[0] + " failed: " + output);
}

std::string read_text(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void make_ca(const std::filesystem::path& dir, const std::string& name) {
  must({"openssl",
        "req",
        "-x509",
        "-newkey",
        "ec",
        "-pkeyopt",
        "ec_paramgen_curve:prime256v1",
        "-nodes",
        "-keyout",
        (dir / (name + ".key")).string(),
        "-out",
        (dir / (name + ".pem")).string(),
        "-days",
        "2",
        "-subj",
        "/CN=" + name,
        "-addext",
        "basicConstraints=critical,CA:TRUE",
        "-addext",
        "keyUsage=critical,keyCertSign,cRLSign"});
}

}  // namespace

TestPki::TestPki(const std::filesystem::path& dir) {
  make_ca(dir, "test-ca");
  make_ca(dir, "other-ca");
  ca_cert = dir / "test-ca.pem";
  other_ca_cert = dir / "other-ca.pem";
  server_key = dir / "server.key";
  server_cert = dir / "server.pem";
  const auto request = dir / "server.csr";
  const auto extensions = dir / "server.ext";
  write_bytes(extensions,
              "subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n"
              "extendedKeyUsage=serverAuth\n");
  must({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes", "-keyout",
        server_key.string(), "-out", request.string(), "-subj", "/CN=127.0.0.1"});
  must({"openssl", "x509", "-req", "-in", request.string(), "-CA", ca_cert.string(), "-CAkey",
        (dir / "test-ca.key").string(), "-CAcreateserial", "-out", server_cert.string(), "-days", "2",
        "-extfile", extensions.string()});
}

MinisignKey::MinisignKey(const std::filesystem::path& dir, const std::string& name)
    : public_file(dir / (name + ".pub")), secret_file(dir / (name + ".key")) {
  must({"minisign", "-G", "-W", "-p", public_file.string(), "-s", secret_file.string()});
}

std::string MinisignKey::public_line() const {
  std::istringstream lines(read_text(public_file));
  std::string line;
  std::getline(lines, line);
  std::getline(lines, line);
  return line;
}

std::string MinisignKey::sign(const std::filesystem::path& file, bool legacy,
                              const std::string& trusted_comment) const {
  const auto signature = file.string() + ".minisig";
  std::vector<std::string> argv{"minisign", "-S",      "-s", secret_file.string(), "-m", file.string(),
                                "-x",       signature, "-t", trusted_comment};
  if (legacy) argv.push_back("-l");
  must(argv);
  return read_text(signature);
}

bool MinisignKey::minisign_accepts(const std::filesystem::path& file, const std::string& signature) const {
  const auto signature_file = file.string() + ".check.minisig";
  write_bytes(signature_file, signature);
  return run_tool({"minisign", "-V", "-q", "-p", public_file.string(), "-m", file.string(), "-x",
                   signature_file}) == 0;
}

TempDir::TempDir(const std::string& prefix) : path_(make_temp_dir(prefix)) {}

TempDir::~TempDir() {
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

void write_bytes(const std::filesystem::path& file, const std::string& bytes) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << bytes;
}

}  // namespace tolvek::test
