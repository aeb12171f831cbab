// Files and folders that only the current user may open, and the check that
// a folder in a shared place is this user's alone.
#pragma once

#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

#include "base/result.hpp"

namespace tolvek {

// A security descriptor that grants the current user everything and nobody
// else anything, inherited by whatever is created inside, and owned by the
// current user. The system's usual grants to SYSTEM and Administrators are
// left out on purpose: they would not be ours to widen.
class PrivateSecurity {
 public:
  PrivateSecurity();
  PrivateSecurity(const PrivateSecurity&) = delete;
  PrivateSecurity& operator=(const PrivateSecurity&) = delete;

  // Empty when it could not be built; then `error()` says why.
  SECURITY_ATTRIBUTES* attributes() { return error_.empty() ? &attributes_ : nullptr; }
  const std::string& error() const { return error_; }

 private:
  std::vector<BYTE> user_;
  std::vector<BYTE> acl_;
  SECURITY_DESCRIPTOR descriptor_{};
  SECURITY_ATTRIBUTES attributes_{};
  std::string error_;
};

// A file's or folder's owner and access list as the system reports them;
// both point into one descriptor that this object frees.
class NamedSecurity {
 public:
  explicit NamedSecurity(const std::filesystem::path& object);
  ~NamedSecurity();
  NamedSecurity(const NamedSecurity&) = delete;
  NamedSecurity& operator=(const NamedSecurity&) = delete;

  // False when the system would not tell; then both are null.
  bool read() const { return descriptor_ != nullptr; }
  PSID owner() const { return owner_; }
  ACL* dacl() const { return dacl_; }

 private:
  PSID owner_ = nullptr;
  ACL* dacl_ = nullptr;
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
};

// The current user's security identifier; empty when the process's token
// cannot be read.
std::vector<BYTE> current_user_sid();

// Makes one new folder with `PrivateSecurity`; an existing folder or file of
// that name is a failure, never reused.
Result<Unit> make_private_directory(const std::filesystem::path& dir);

// Whether an existing folder is this user's alone: a real folder (not a link
// or junction), owned by the user, SYSTEM or Administrators, whose access list
// lets nobody else create, change, delete or re-grant anything in it, also
// through the grants that only its contents inherit.
bool folder_is_private(const std::filesystem::path& dir);

}  // namespace tolvek
