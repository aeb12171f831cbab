// Command-line tools the updater tests make their keys, certificates and
// signatures with.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace tolvek::test {

// Runs the program with its arguments, no shell in between; its output goes
// to `output` when given. Gives the exit status (-1 when it could not run).
int run_tool(const std::vector<std::string>& argv, std::string* output = nullptr);

// A test certificate authority and a server certificate it signed for
// 127.0.0.1 and localhost, made with the openssl command.
struct TestPki {
  explicit TestPki(const std::filesystem::path& dir);
  std::filesystem::path ca_cert;
  std::filesystem::path server_cert;
  std::filesystem::path server_key;
  // A second authority that signed nothing the server shows.
  std::filesystem::path other_ca_cert;
};

// A minisign key pair without a password, made with the minisign command.
struct MinisignKey {
  MinisignKey(const std::filesystem::path& dir, const std::string& name);
  // The base64 line of the public key file.
  std::string public_line() const;
  // Signs the file, prehashed or in the legacy format; gives the signature text.
  std::string sign(const std::filesystem::path& file, bool legacy = false,
                   const std::string& trusted_comment = "timestamp:0\tfile:installer") const;
  // minisign's own verdict on the file and signature text.
  bool minisign_accepts(const std::filesystem::path& file, const std::string& signature) const;

  std::filesystem::path public_file;
  std::filesystem::path secret_file;
};

// A fresh folder under the temporary folder, removed with everything in it.
class TempDir {
 public:
  explicit TempDir(const std::string& prefix);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return path_; }
  operator const std::filesystem::path&() const { return path_; }

 private:
  std::filesystem::path path_;
};

void write_bytes(const std::filesystem::path& file, const std::string& bytes);

}  // namespace tolvek::test
