// What a file sorted in place keeps: its owner and group, or it is left as
// it was; its extended attributes and ACL; its other links, named; and the
// order in which the new file takes them on before it replaces the old one.
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <linux/posix_acl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "cli_run.h"

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;
constexpr gid_t kAdm = 4;  // a group nobody is not in
constexpr uint32_t kNoId = 0xFFFFFFFF;

// An ACL as the kernel stores it: a version, then (tag, bits, id) entries.
struct AclEntry {
  uint16_t tag, bits;
  uint32_t id;
};
std::string StoredAcl(const std::vector<AclEntry>& entries) {
  std::string acl(4, '\0');
  acl[0] = 2;  // the version, little-endian
  for (const AclEntry& e : entries)
    acl.append(reinterpret_cast<const char*>(&e), sizeof e);
  return acl;
}

// group::--- but user:nobody:rw- and mask::rw-, so that the mode's group
// bits, which are the mask, grant more than the owning group's entry.
const std::string kAclGrantingNobody = StoredAcl({{ACL_USER_OBJ, 6, kNoId},
                                                  {ACL_USER, 6, kNobody},
                                                  {ACL_GROUP_OBJ, 0, kNoId},
                                                  {ACL_MASK, 6, kNoId},
                                                  {ACL_OTHER, 0, kNoId}});

using Attributes = std::map<std::string, std::string>;

Attributes AttributesOf(const std::string& path) {
  Attributes attributes;
  char names[4096], value[4096];
  ssize_t length = llistxattr(path.c_str(), names, sizeof names);
  for (const char* n = names; length > 0 && n < names + length;
       n += strlen(n) + 1) {
    ssize_t size = lgetxattr(path.c_str(), n, value, sizeof value);
    attributes[n] = std::string(value, size > 0 ? size : 0);
  }
  return attributes;
}

void SetAttribute(const std::string& path, const char* name,
                  const std::string& value) {
  ASSERT_EQ(setxattr(path.c_str(), name, value.data(), value.size(), 0), 0)
      << name << ": " << strerror(errno);
}

struct stat StatOf(const std::string& path) {
  struct stat info {};
  EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
  return info;
}

// In a child before exec: runs as nobody, in no other group.
void AsNobody() {
  if (setgroups(0, nullptr) != 0 || setgid(kNogroup) != 0 ||
      setuid(kNobody) != 0)
    _exit(126);
}

class InPlaceKeepsTest : public CliTest {
 protected:
  // Whether attributes can be set in the test's folder at all.
  bool HaveAttributes() {
    WriteFile(Path("probe"), "");
    bool have = setxattr(Path("probe").c_str(), "user.probe", "1", 1, 0) == 0;
    fs::remove(Path("probe"));
    return have;
  }
};

TEST_F(InPlaceKeepsTest, AttributesAndTheAclAreKept) {
  if (!HaveAttributes()) GTEST_SKIP() << "no extended attributes here";
  const std::string in = Path("in");
  WriteFile(in, "b\na\n");
  chmod(in.c_str(), 0640);
  SetAttribute(in, "user.origin", "kept\n\0too");
  SetAttribute(in, "system.posix_acl_access", kAclGrantingNobody);
  const Attributes before = AttributesOf(in);
  const mode_t mode = StatOf(in).st_mode;
  ASSERT_EQ(before.size(), 2u);

  Outcome o = Run({"--in-place", "in"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadFile(in), "a\nb\n");
  EXPECT_EQ(AttributesOf(in), before);
  EXPECT_EQ(StatOf(in).st_mode, mode);

  // PATH.sort takes no attributes, and gives the owning group no more than
  // its own entry, which grants nothing.
  o = Run({"in"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(StatOf(Path("in.sort")).st_mode & 070, 0u);
  EXPECT_TRUE(AttributesOf(Path("in.sort")).empty());

  // A file without an ACL in a folder whose default gives new files one
  // stays without.
  const std::string folder = Path("inheriting");
  fs::create_directory(folder);
  SetAttribute(folder, "system.posix_acl_default", kAclGrantingNobody);
  const std::string plain = folder + "/plain";
  WriteFile(plain, "d\nc\n");
  ASSERT_EQ(removexattr(plain.c_str(), "system.posix_acl_access"), 0);
  o = Run({"--in-place", "inheriting/plain"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadFile(plain), "c\nd\n");
  EXPECT_TRUE(AttributesOf(plain).empty());
}

// A file whose owner and group the caller cannot give the new file, or
// which the caller may not write, is left as it was; else both are kept.
TEST_F(InPlaceKeepsTest, OwnerAndGroupAreKeptOrTheFileIsLeft) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make nobody's files";
  if (Wrapped()) GTEST_SKIP() << "nobody may not write the wrapper's logs";
  // nobody must reach the test's folder, and write in the one beneath; it
  // runs a copy of the binary, as it may not reach the build's folder.
  chmod(dir_.c_str(), 0755);
  const std::string binary = Path("keysort");
  fs::copy_file(KEYSORT_BIN, binary);
  chmod(binary.c_str(), 0755);
  const std::string folder = Path("shared");
  fs::create_directory(folder);
  chmod(folder.c_str(), 0777);
  const std::string refused = "keysort: cannot sort in place: in: ";
  const struct {
    const char* name;
    uid_t uid;
    gid_t gid;
    mode_t mode;
    std::string err;  // empty where the file is sorted
  } cases[] = {
      {"nobody's own, in its own group", kNobody, kNogroup, 0640, ""},
      {"a group nobody is not in", kNobody, kAdm, 0640,
       refused + "cannot keep its owner and group\n"},
      {"root's, writable by all", 0, 0, 0666,
       refused + "cannot keep its owner and group\n"},
      {"nobody's, read-only", kNobody, kNogroup, 0444,
       refused + "Permission denied\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string in = folder + "/in";
    WriteFile(in, "b\na\n");
    ASSERT_EQ(chown(in.c_str(), c.uid, c.gid), 0);
    ASSERT_EQ(chmod(in.c_str(), c.mode), 0);
    const struct stat before = StatOf(in);
    Outcome o = Run(
        {"--in-place", "in"},
        [&] {
          if (chdir(folder.c_str()) != 0) _exit(126);
          AsNobody();
        },
        binary.c_str());
    const struct stat after = StatOf(in);
    EXPECT_EQ(o.err, c.err);
    EXPECT_EQ(after.st_uid, c.uid);
    EXPECT_EQ(after.st_gid, c.gid);
    EXPECT_EQ(after.st_mode, before.st_mode);
    if (c.err.empty()) {
      EXPECT_EQ(o.status, 0);
      EXPECT_EQ(ReadFile(in), "a\nb\n");
    } else {
      EXPECT_EQ(o.status, 2);
      EXPECT_EQ(ReadFile(in), "b\na\n");
      EXPECT_EQ(after.st_ino, before.st_ino);
    }
    EXPECT_EQ(fs::directory_iterator(folder)->path().filename(), "in")
        << "a temporary file is left";
    fs::remove(in);
  }
}

// The new file has the old one's owner and group before it has any bit
// beyond its owner's: stopped at its sync, it has both and its final bits.
TEST_F(InPlaceKeepsTest, TheOwnerComesBeforeTheBits) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to make nobody's files";
  if (Wrapped()) GTEST_SKIP() << "signals would reach the wrapper";
  const std::string in = Path("in");
  WriteFile(in, "b\na\n");
  ASSERT_EQ(chown(in.c_str(), kNobody, kNogroup), 0);
  ASSERT_EQ(chmod(in.c_str(), 0640), 0);
  bool held = false;
  Child child = StartHeld({"--in-place", "in"}, "fsync", &held);
  ASSERT_TRUE(held) << "ended before its sync";
  // The new file has no name yet: it is the one the run holds open, gone
  // from the folder.
  struct stat temp {};
  int found = 0;
  const std::string fds = "/proc/" + std::to_string(child.pid) + "/fd";
  for (const auto& fd : fs::directory_iterator(fds)) {
    std::error_code error;
    const std::string target = fs::read_symlink(fd.path(), error).string();
    if (target.rfind(dir_.string(), 0) == 0 &&
        target.find("(deleted)") != std::string::npos) {
      EXPECT_EQ(stat(fd.path().c_str(), &temp), 0);
      ++found;
    }
  }
  ASSERT_EQ(found, 1);
  kill(child.pid, SIGCONT);
  Outcome o = Wait(child);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(temp.st_uid, kNobody);
  EXPECT_EQ(temp.st_gid, kNogroup);
  EXPECT_EQ(temp.st_mode & 07777, 0640u);
  EXPECT_EQ(ReadFile(in), "a\nb\n");
}

// The name swapped for a symlink to the same file while the file is sorted,
// the run held after its read and after its first write: the sort is
// refused, and the name, the file behind it, its owner, bits and attribute
// stay as they now are. As root on a file of nobody's, and as nobody.
TEST_F(InPlaceKeepsTest, ANameSwappedForASymlinkMidRunIsRefused) {
  if (Wrapped()) GTEST_SKIP() << "signals would reach the wrapper";
  const bool root = geteuid() == 0;
  const bool attributes = HaveAttributes();
  // nobody must reach the test's folder and write in the one beneath; it
  // runs a copy of the test build, as it may not reach the build's folder.
  chmod(dir_.c_str(), 0755);
  const std::string binary = Path("keysort_failing");
  fs::copy_file(KEYSORT_FAILING_BIN, binary);
  chmod(binary.c_str(), 0755);
  const std::string folder = Path("shared");
  fs::create_directory(folder);
  chmod(folder.c_str(), 0777);
  const struct {
    const char* name;
    const char* point;
    bool as_nobody;
  } cases[] = {
      {"held after the read", "read", false},
      {"held after the first write", "write", false},
      {"held after the read, as nobody", "read", true},
      {"held after the first write, as nobody", "write", true},
  };
  for (const auto& c : cases) {
    if (c.as_nobody && !root) continue;
    SCOPED_TRACE(c.name);
    const std::string in = folder + "/in", real = folder + "/in.real";
    WriteFile(in, "b\na\n");
    if (root) {
      ASSERT_EQ(chown(in.c_str(), kNobody, kNogroup), 0);
    }
    ASSERT_EQ(chmod(in.c_str(), 0640), 0);
    if (attributes) {
      SetAttribute(in, "user.origin", "kept");
    }
    const Attributes attributes_before = AttributesOf(in);
    bool held = false;
    Child child = StartHeld(
        {"--in-place", "in"}, c.point, &held,
        [&] {
          if (chdir(folder.c_str()) != 0) _exit(126);
          if (c.as_nobody) AsNobody();
        },
        binary.c_str());
    ASSERT_TRUE(held) << "ended before it was held";
    ASSERT_EQ(rename(in.c_str(), real.c_str()), 0);
    ASSERT_EQ(symlink("in.real", in.c_str()), 0);
    kill(child.pid, SIGCONT);
    Outcome o = Wait(child);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err,
              "keysort: cannot replace input: in: changed while sorting\n");
    EXPECT_TRUE(S_ISLNK(StatOf(in).st_mode)) << "the symlink was replaced";
    const struct stat file = StatOf(real);
    EXPECT_EQ(ReadFile(real), "b\na\n");
    EXPECT_EQ(file.st_uid, root ? kNobody : geteuid());
    EXPECT_EQ(file.st_mode & 07777, 0640u);
    EXPECT_EQ(AttributesOf(real), attributes_before);
    std::vector<std::string> left;
    for (const auto& e : fs::directory_iterator(folder))
      left.push_back(e.path().filename());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"in", "in.real"}));
    fs::remove(in);
    fs::remove(real);
  }
}

TEST_F(InPlaceKeepsTest, OtherLinksAreNamedAndKeepTheOldText) {
  WriteFile(Path("in"), "b\na\n");
  fs::create_hard_link(Path("in"), Path("other"));
  Outcome o = Run({"--in-place", "in"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err,
            "keysort: note: in had 2 links; the others keep the old text\n");
  EXPECT_EQ(ReadFile(Path("in")), "a\nb\n");
  EXPECT_EQ(ReadFile(Path("other")), "b\na\n");
}

// A folder that cannot be opened for its sync still gets the file: the
// note says so, and the status is 0, since the file is replaced.
TEST_F(InPlaceKeepsTest, AFolderThatCannotBeSyncedStillGetsTheFile) {
  if (!PermissionsApply()) GTEST_SKIP() << "permissions do not apply";
  const std::string folder = Path("unreadable");
  fs::create_directory(folder);
  WriteFile(folder + "/in", "b\na\n");
  chmod(folder.c_str(), 0300);
  Outcome o = Run({"--in-place", "unreadable/in"}, WithoutPermissionOverride);
  chmod(folder.c_str(), 0700);
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.err,
            "keysort: note: replaced, but its folder not synced: "
            "unreadable/in: Permission denied\n");
  EXPECT_EQ(ReadFile(folder + "/in"), "a\nb\n");
  EXPECT_EQ(fs::directory_iterator(folder)->path().filename(), "in");
}

// A file whose sorted bytes would be its own is not replaced: the same
// inode, modification time, links and bytes, with no temporary file made,
// on one thread or many; and so before any of a rewrite's checks, in a
// folder where no file could be made.
TEST_F(InPlaceKeepsTest, AFileInOrderIsLeftAlone) {
  const std::string sorted_lines = "_x\nAlpha=1\nalpha=2\nbeta [b]\n";
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> args;
  } cases[] = {
      {"LF", sorted_lines, {}},
      {"CR LF", "_x\r\nAlpha=1\r\nalpha=2\r\nbeta [b]\r\n", {}},
      {"UTF-8 with a byte-order mark",
       "\xEF\xBB\xBF\xD0\xB0\n\xD0\x91\n\xD1\x8F\n",
       {"--utf8"}},
      {"UTF-8, CR LF", "\xD0\xB0\r\n\xD1\x8F\r\n", {"--utf8"}},
      {"empty", "", {}},
      {"one empty line", "\n", {}},
  };
  const std::string folder = Path("sorted");
  fs::create_directory(folder);
  const std::string in = folder + "/in";
  for (const auto& c : cases)
    for (const char* threads : {"--parallel=1", "--parallel=7"}) {
      SCOPED_TRACE(std::string(c.name) + ", " + threads);
      WriteFile(in, c.text);
      fs::create_hard_link(in, Path("link"));
      struct timespec long_ago[2] = {{1000000000, 0}, {1000000000, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, in.c_str(), long_ago, 0), 0);
      const struct stat before = StatOf(in);
      std::vector<std::string> args = c.args;
      args.insert(args.end(), {threads, "--in-place", "sorted/in"});
      Outcome o = Run(args);
      const struct stat after = StatOf(in);
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.err, "");
      EXPECT_EQ(ReadFile(in), c.text);
      EXPECT_EQ(after.st_ino, before.st_ino);
      EXPECT_EQ(after.st_nlink, 2u);
      EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
      EXPECT_EQ(after.st_ctim.tv_nsec, before.st_ctim.tv_nsec);
      fs::remove(Path("link"));
    }
  // Where the folder allows no new file, a file in order is still left
  // alone with status 0; one out of order is refused.
  if (!PermissionsApply()) return;
  WriteFile(in, sorted_lines);
  WriteFile(folder + "/unsorted", "b\na\n");
  chmod(folder.c_str(), 0500);
  Outcome in_order =
      Run({"--in-place", "sorted/in"}, WithoutPermissionOverride);
  Outcome unsorted =
      Run({"--in-place", "sorted/unsorted"}, WithoutPermissionOverride);
  chmod(folder.c_str(), 0700);
  EXPECT_EQ(in_order.status, 0) << in_order.err;
  EXPECT_EQ(unsorted.status, 2);
  EXPECT_EQ(unsorted.err,
            "keysort: cannot create output: sorted/unsorted: Permission "
            "denied\n");
  EXPECT_EQ(ReadFile(in), sorted_lines);
}

}  // namespace
