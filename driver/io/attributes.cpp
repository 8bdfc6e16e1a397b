// Extended attributes copied by name, and the ACL's group entry read from
// its stored form.
#include "io/attributes.h"

#include <endian.h>
#include <linux/posix_acl.h>
#include <linux/posix_acl_xattr.h>
#include <sys/xattr.h>

#include <cerrno>
#include <cstring>

#include "crew/memory.h"
#include "io/failure.h"

namespace keysort {

namespace {

// The kernel's bounds on a file's list of names and on one value.
constexpr long kNamesRoom = 64 << 10;
constexpr long kValueRoom = 64 << 10;
constexpr char kAccessAcl[] = "system.posix_acl_access";
constexpr mode_t kGroupBits = 070;
constexpr int kGroupShift = 3;

bool HasPrefix(const char* name, const char* prefix) {
  return strncmp(name, prefix, strlen(prefix)) == 0;
}

// The attributes a file must keep; the kernel decides on the others.
bool MustKeep(const char* name) {
  return HasPrefix(name, "user.") || HasPrefix(name, "system.posix_acl_");
}

// Where the caller may not set or remove an attribute of another kind, or
// the kernel does not support it.
bool MayGoWithout(const char* name, int error) {
  return !MustKeep(name) &&
         (error == EPERM || error == ENOTSUP || error == EACCES);
}

// The NUL-separated names of the attributes of `fd` into a block of
// kNamesRoom bytes, and their length; 0 and no block where it has none.
ssize_t ListNames(int fd, char** names) {
  *names = nullptr;
  ssize_t length = flistxattr(fd, nullptr, 0);
  if (length < 0 && errno == ENOTSUP) return 0;
  if (length <= 0) {
    if (length < 0) throw Refusal{errno};
    return 0;
  }
  *names = static_cast<char*>(BigBlock(kNamesRoom, 1));
  length = flistxattr(fd, *names, kNamesRoom);
  if (length < 0) throw Refusal{errno};
  return length;
}

bool Listed(const char* names, ssize_t length, const char* name) {
  for (const char* n = names; n < names + length; n += strlen(n) + 1)
    if (strcmp(n, name) == 0) return true;
  return false;
}

}  // namespace

void CopyAttributes(int from, int to) {
  char* names = nullptr;
  const ssize_t length = ListNames(from, &names);
  char* value =
      length > 0 ? static_cast<char*>(BigBlock(kValueRoom, 1)) : nullptr;
  for (const char* name = names; name < names + length;
       name += strlen(name) + 1) {
    ssize_t size = fgetxattr(from, name, value, kValueRoom);
    if (size < 0 && errno == ENODATA) continue;  // gone since the list
    if (size < 0 || fsetxattr(to, name, value, size, 0) != 0) {
      if (MayGoWithout(name, errno)) continue;
      throw Refusal{errno};
    }
  }
  char* given = nullptr;
  const ssize_t given_length = ListNames(to, &given);
  for (const char* name = given; name < given + given_length;
       name += strlen(name) + 1)
    if (!Listed(names, length, name) && fremovexattr(to, name) != 0 &&
        errno != ENODATA && !MayGoWithout(name, errno))
      throw Refusal{errno};
}

mode_t BitsForOwningGroup(int fd, mode_t mode) {
  // A version, then entries of a tag, permission bits and an id, in
  // little-endian order.
  if (fgetxattr(fd, kAccessAcl, nullptr, 0) <= 0) return mode;
  auto* acl = static_cast<unsigned char*>(BigBlock(kValueRoom, 1));
  const ssize_t size = fgetxattr(fd, kAccessAcl, acl, kValueRoom);
  const size_t header = sizeof(posix_acl_xattr_header);
  const size_t entry = sizeof(posix_acl_xattr_entry);
  if (size < static_cast<ssize_t>(header)) return mode;
  for (size_t at = header; at + entry <= static_cast<size_t>(size);
       at += entry) {
    posix_acl_xattr_entry e;
    memcpy(&e, acl + at, entry);
    if (le16toh(e.e_tag) != ACL_GROUP_OBJ) continue;
    const mode_t own = static_cast<mode_t>(le16toh(e.e_perm)) << kGroupShift;
    return (mode & ~kGroupBits) | (mode & own & kGroupBits);
  }
  return mode;
}

}  // namespace keysort
