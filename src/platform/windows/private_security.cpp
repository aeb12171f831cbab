/*
 * Builds and checks folders that only the current user may change. current_user_sid copies the
 * user's SID out of the process token. PrivateSecurity turns that SID into an owner and a
 * one-entry, non-inherited access list inside a descriptor, which make_private_directory hands to
 * CreateDirectoryW. For an existing folder, NamedSecurity fetches the owner and access list from
 * the system, and folder_is_private walks that list entry by entry, allowing change rights only to
 * the accounts TrustedAccounts holds or to the creator-owner entry.
 */
#include "platform/windows/private_security.hpp"

#include <aclapi.h>

#include "platform/windows/unique_handle.hpp"
#include "platform/windows/windows_text.hpp"

namespace tolvek {
namespace {

// The rights that let a holder put files in a folder, alter or remove what is
// there, or hand the folder to someone else.
constexpr ACCESS_MASK kChangeRights = FILE_WRITE_DATA | FILE_APPEND_DATA | FILE_WRITE_EA |
                                      FILE_WRITE_ATTRIBUTES | FILE_DELETE_CHILD | DELETE | WRITE_DAC |
                                      WRITE_OWNER | GENERIC_WRITE | GENERIC_ALL | MAXIMUM_ALLOWED;

std::vector<BYTE> well_known_sid(WELL_KNOWN_SID_TYPE type) {
  // SECURITY_MAX_SID_SIZE fits any SID, so one call is enough; the vector is then cut to the
  // reported length, or emptied on failure.
  std::vector<BYTE> sid(SECURITY_MAX_SID_SIZE);
  DWORD size = static_cast<DWORD>(sid.size());
  if (!::CreateWellKnownSid(type, nullptr, sid.data(), &size)) return {};
  sid.resize(size);
  return sid;
}

bool same_sid(PSID sid, const std::vector<BYTE>& other) {
  // An empty SID, from a lookup that failed, matches nothing, so that account simply counts as
  // untrusted.
  return !other.empty() && ::EqualSid(sid, const_cast<BYTE*>(other.data()));
}

// The current user and the accounts that can take any file anyway.
struct TrustedAccounts {
  std::vector<BYTE> user = current_user_sid();
  std::vector<BYTE> system = well_known_sid(WinLocalSystemSid);
  std::vector<BYTE> administrators = well_known_sid(WinBuiltinAdministratorsSid);

  bool holds(PSID sid) const {
    return same_sid(sid, user) || same_sid(sid, system) || same_sid(sid, administrators);
  }
};

}  // namespace

std::vector<BYTE> current_user_sid() {
  HANDLE raw = nullptr;
  if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &raw)) return {};
  const UniqueHandle token(raw);
  // The first call, with no buffer, fails by design but reports the size it needs; a size still
  // zero means the token cannot be read.
  DWORD size = 0;
  ::GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  if (size == 0) return {};
  std::vector<BYTE> buffer(size);
  if (!::GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) return {};
  // The SID lies inside the buffer, so its bytes are copied out before the buffer goes.
  const PSID sid = reinterpret_cast<const TOKEN_USER*>(buffer.data())->User.Sid;
  if (!::IsValidSid(sid)) return {};
  const auto* first = static_cast<const BYTE*>(sid);
  return std::vector<BYTE>(first, first + ::GetLengthSid(sid));
}

PrivateSecurity::PrivateSecurity() {
  user_ = current_user_sid();
  if (user_.empty()) {
    error_ = "cannot find the current user: " + last_error_text();
    return;
  }
  // One ACL header plus one allowed entry whose SidStart field is overlaid by the whole SID: with
  // the 8-byte ACL, the 12-byte entry and a 28-byte SID this is 8 + 12 - 4 + 28 = 44 bytes.
  const DWORD acl_size =
      sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD) + static_cast<DWORD>(user_.size());
  acl_.resize(acl_size);
  // descriptor_ refers to acl_ and user_ by address, so neither vector may be resized afterwards
  // and the object cannot be copied.
  auto* acl = reinterpret_cast<ACL*>(acl_.data());
  const bool built = ::InitializeAcl(acl, acl_size, ACL_REVISION) &&
                     ::AddAccessAllowedAceEx(acl, ACL_REVISION, OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE,
                                             FILE_ALL_ACCESS, user_.data()) &&
                     ::InitializeSecurityDescriptor(&descriptor_, SECURITY_DESCRIPTOR_REVISION) &&
                     ::SetSecurityDescriptorOwner(&descriptor_, user_.data(), FALSE) &&
                     ::SetSecurityDescriptorDacl(&descriptor_, TRUE, acl, FALSE) &&
                     // Protected: the grants of the folder above are not added to ours.
                     ::SetSecurityDescriptorControl(&descriptor_, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  // Any failed step leaves error_ set, which makes attributes() answer null.
  if (!built) {
    error_ = "cannot describe a private folder: " + last_error_text();
    return;
  }
  attributes_.nLength = sizeof attributes_;
  attributes_.lpSecurityDescriptor = &descriptor_;
  attributes_.bInheritHandle = FALSE;
}

Result<Unit> make_private_directory(const std::filesystem::path& dir) {
  PrivateSecurity security;
  if (security.attributes() == nullptr) return Failure{security.error()};
  if (!::CreateDirectoryW(dir.c_str(), security.attributes())) {
    return Failure{"cannot make " + narrow(dir.native()) + ": " + last_error_text()};
  }
  return Unit{};
}

NamedSecurity::NamedSecurity(const std::filesystem::path& object) {
  std::wstring name = object.native();
  // owner_ and dacl_ are set to point inside the one block returned in descriptor_.
  if (::GetNamedSecurityInfoW(name.data(), SE_FILE_OBJECT,
                              OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &owner_, nullptr,
                              &dacl_, nullptr, &descriptor_) != ERROR_SUCCESS) {
    // Cleared on failure so that read() is false and both accessors give null.
    owner_ = nullptr;
    dacl_ = nullptr;
    descriptor_ = nullptr;
  }
}

NamedSecurity::~NamedSecurity() {
  // The block was allocated by the system for the caller to free; owner_ and dacl_ become invalid
  // after this.
  if (descriptor_ != nullptr) ::LocalFree(descriptor_);
}

bool folder_is_private(const std::filesystem::path& dir) {
  const DWORD attributes = ::GetFileAttributesW(dir.c_str());
  // A missing or unreadable path is never private.
  if (attributes == INVALID_FILE_ATTRIBUTES) return false;
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    return false;
  }
  const NamedSecurity security(dir);
  if (!security.read()) return false;
  const PSID owner = security.owner();
  ACL* const dacl = security.dacl();
  const TrustedAccounts trusted;
  const auto creator_owner = well_known_sid(WinCreatorOwnerSid);
  // No access list at all lets everyone do everything.
  bool alone = owner != nullptr && trusted.holds(owner) && dacl != nullptr;
  // A null owner or list leaves alone false, so the loop is skipped and the answer is false.
  for (DWORD i = 0; alone && i < dacl->AceCount; ++i) {
    void* entry = nullptr;
    if (!::GetAce(dacl, i, &entry)) {
      alone = false;
      break;
    }
    const auto* header = static_cast<const ACE_HEADER*>(entry);
    // Denials and audit entries grant nothing, so they cannot widen access.
    if (header->AceType == ACCESS_DENIED_ACE_TYPE || header->AceType == SYSTEM_AUDIT_ACE_TYPE) continue;
    if (header->AceType != ACCESS_ALLOWED_ACE_TYPE) {
      alone = false;  // a kind of grant this check does not read: assume the worst
      break;
    }
    const auto* allowed = static_cast<const ACCESS_ALLOWED_ACE*>(entry);
    // An entry that only reads, lists or runs changes nothing here.
    if ((allowed->Mask & kChangeRights) == 0) continue;
    const PSID sid = const_cast<DWORD*>(&allowed->SidStart);
    // The creator of a file inside is whoever makes it: the shell, here.
    if (trusted.holds(sid) || same_sid(sid, creator_owner)) continue;
    alone = false;
  }
  return alone;
}

}  // namespace tolvek
