// -o FILE, several inputs sorted into one output, and --merge of inputs in
// order: the option's rules, the outputs against the model, -o naming an
// input against --in-place, the merge against the sort of the joined
// inputs, and what each refuses with the output as it was.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "cli_run.h"
#include "model_sort.h"
#include "runs_fixture.h"

namespace {

// What -o writes for `texts` in the 8-bit mode: every input's lines as a
// check reads them, joined in order, sorted stably by key.
std::string ModelJoined(const std::vector<std::string>& texts) {
  std::vector<std::string> lines;
  for (const std::string& text : texts)
    for (std::string& line : ModelCheckedLines(text, false))
      lines.push_back(std::move(line));
  return LinesByKey(lines, ModelKeys(lines));
}

// Sorted lines with keys from `first`, every `step`-th key, each `width`
// bytes long with its line feed.
std::string SortedLines(int count, int first, int step, size_t width) {
  std::string text;
  char key[16];
  for (int i = 0; i < count; ++i) {
    snprintf(key, sizeof key, "k%07d=", first + i * step);
    std::string line = key;
    line.resize(width - 1, 'x');
    text += line + "\n";
  }
  return text;
}

class SeveralInputsTest : public RunsTest {
 protected:
  std::vector<std::string> WriteInputs(const std::vector<std::string>& texts) {
    std::vector<std::string> names;
    for (size_t i = 0; i < texts.size(); ++i) {
      names.push_back("in" + std::to_string(i));
      WriteFile(Path(names.back()), texts[i]);
    }
    return names;
  }

  // keysort ARGS... -o OUTPUT INPUTS...
  Outcome RunInto(std::vector<std::string> args, const std::string& output,
                  const std::vector<std::string>& inputs) {
    args.push_back("-o");
    args.push_back(output);
    args.insert(args.end(), inputs.begin(), inputs.end());
    return Run(args);
  }
};

TEST_F(SeveralInputsTest, TheOptionsValuesAndMistakes) {
  WriteFile(Path("a"), "b=1\na=2\n");
  const struct {
    std::vector<std::string> args;
    int status;
    std::string err;     // the start of standard error
    std::string output;  // the file that must hold "a=2\nb=1\n", if any
  } cases[] = {
      {{"a", "-o"},
       2,
       "keysort: option requires an argument: -o\nTry 'keysort --help'",
       ""},
      {{"--output=", "a"},
       2,
       "keysort: option requires an argument: --output\n",
       ""},
      {{"-o", "x", "--check", "a"},
       2,
       "keysort: --output cannot be used with --check\n",
       ""},
      {{"--in-place", "-o", "x", "a"},
       2,
       "keysort: --output cannot be used with --in-place\n",
       ""},
      {{"--keys", "-ox", "a"},
       2,
       "keysort: --output cannot be used with --keys\n",
       ""},
      {{"--merge", "a"}, 2, "keysort: --merge needs --output: -o FILE\n", ""},
      {{"-o", "x", "-", "-"}, 2, "keysort: standard input given twice\n", ""},
      {{"-o"}, 2, "keysort: option requires an argument: -o\n", ""},
      {{"-o", "--check", "a"}, 0, "", "--check"},
      {{"-o", "-a", "a"}, 0, "", "-a"},
      {{"-oout", "a"}, 0, "", "out"},
      {{"a", "--output=out2"}, 0, "", "out2"},
      {{"-o", "first", "-o", "last", "a"}, 0, "", "last"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.status, c.status);
    EXPECT_EQ(o.err.substr(0, c.err.size()), c.err);
    if (c.output.empty()) {
      EXPECT_EQ(o.err.size() > 0, c.status != 0);
      EXPECT_EQ(Entries(), (std::vector<std::string>{"a"})) << "nothing made";
    } else {
      EXPECT_EQ(ReadFile(Path(c.output)), "a=2\nb=1\n");
      unlink(Path(c.output).c_str());
    }
  }
  EXPECT_EQ(ReadFile(Path("a")), "b=1\na=2\n");
  const Outcome help = Run({"--help", "-o"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("Usage: keysort", 0), 0u);
}

TEST_F(SeveralInputsTest, SortedTogetherAsTheModelSortsTheJoinedLines) {
  const struct {
    const char* name;
    std::vector<std::string> texts;
  } cases[] = {
      {"one input, its final line feed no empty line", {"b=1\na=2\n"}},
      {"equal keys across inputs keep the inputs' order",
       {"k=1\nb=1\nk=2\n", "k=3\na\nk=4", "k=5\n"}},
      {"last lines unended, CR LF, a lone CR, an empty line",
       {"b=1\r\nc", "a=2\r\n\r\nz\r", "\n\nb=3"}},
      {"empty inputs among them", {"", "b\n", "", "a"}},
      {"a byte-order mark is bytes in the 8-bit mode",
       {"\xEF\xBB\xBF"
        "b\n",
        "\xEF\xBB\xBF"
        "a\n"}},
      {"KOI8-R, TABs and 0 bytes",
       {"\xC1\t=1\n\xE1=2\n", std::string("\xC2\0=3\n", 5)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> inputs = WriteInputs(c.texts);
    const std::string expected = ModelJoined(c.texts);
    for (const char* threads : {"--parallel=1", "--parallel=4"}) {
      SCOPED_TRACE(threads);
      Outcome o = RunInto({threads}, "out", inputs);
      ASSERT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(ReadFile(Path("out")), expected);
      o = RunInto({threads}, "-", inputs);
      ASSERT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.out, expected);
    }
    EXPECT_TRUE(Temporaries().empty());
  }
}

TEST_F(SeveralInputsTest, EveryRoadOfTheJoinedTextGivesTheSameBytes) {
  // Measured files read in one block; a FIFO and standard input among them
  // read as a stream; a budget just below and just above the joined text's
  // in-memory needs, which sorts it in runs or whole; the same path twice.
  const std::string a = SortedLines(300000, 7, 3, 12) + "unended";
  const std::string b = SortedLines(200000, 5, 2, 14);
  const std::vector<std::string> inputs = WriteInputs({a, b});
  const std::string expected = ModelJoined({a, b});
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  std::thread feeder([&] { WriteFile(Path("fifo"), b); });
  Outcome o = Run({"-o", "out", "in0", "fifo"});
  feeder.join();
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadFile(Path("out")), expected) << "a FIFO among them";
  o = Run({"-o", "out", "in0", "-"}, [&] { StdinFrom(Path("in1")); });
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(ReadFile(Path("out")) == expected) << "standard input among them";
  for (const char* memory : {"--memory=16M", "--memory=64M"}) {
    for (const char* threads : {"--parallel=1", "--parallel=3"}) {
      int runs;
      o = RunLogged({memory, threads, "-o", "out", "in0", "in1"}, &runs);
      ASSERT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(runs > 0, memory == std::string("--memory=16M"));
      EXPECT_TRUE(ReadFile(Path("out")) == expected) << memory << threads;
    }
  }
  o = RunInto({}, "out", {"in1", "in1"});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_TRUE(ReadFile(Path("out")) == ModelJoined({b, b})) << "a path twice";
  EXPECT_TRUE(Temporaries().empty());
}

TEST_F(SeveralInputsTest, WithUtf8EachInputsByteOrderMarkCountsAsItsOwn) {
  // The first input's mark goes first; a later one's is dropped, not a
  // character of its first line; one after a line feed stays a character.
  WriteFile(Path("a"),
            "\xEF\xBB\xBF"
            "b=1\nz\n");
  WriteFile(Path("b"),
            "\xEF\xBB\xBF"
            "a=2\n\xEF\xBB\xBF"
            "c\n");
  WriteFile(Path("joined"),
            "\xEF\xBB\xBF"
            "b=1\nz\na=2\n\xEF\xBB\xBF"
            "c\n");
  ASSERT_EQ(Run({"--utf8", "-o", "out", "a", "b"}).status, 0);
  ASSERT_EQ(Run({"--utf8", "-o", "expected", "joined"}).status, 0);
  EXPECT_EQ(ReadFile(Path("out")), ReadFile(Path("expected")));
  EXPECT_EQ(ReadFile(Path("out"))
                .rfind("\xEF\xBB\xBF"
                       "a=2\nb=1\n",
                       0),
            0u);
}

TEST_F(SeveralInputsTest, AnOutputNamingItsOnlyInputSortsItInPlace) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"out of order", "b=1\na=2\n"},
      {"CR LF, kept as in place", "b=1\r\na=2\r\n"},
      {"in order: left as it is, unended", "a=1\nb=2"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WriteFile(Path("f"), c.text);
    WriteFile(Path("g"), c.text);
    ASSERT_EQ(symlink("g", Path("link").c_str()), 0);
    struct stat before;
    ASSERT_EQ(stat(Path("f").c_str(), &before), 0);
    ASSERT_EQ(Run({"-o", "f", "f"}).status, 0);
    ASSERT_EQ(Run({"-o", "link", "link"}).status, 0);
    ASSERT_EQ(Run({"--in-place", "g"}).status, 0);
    // The other way round for the link: -o through it, then in place.
    ASSERT_EQ(Run({"--in-place", "f"}).status, 0);
    EXPECT_EQ(ReadFile(Path("f")), ReadFile(Path("g")));
    struct stat after, link;
    ASSERT_EQ(stat(Path("f").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino == before.st_ino, c.text == "a=1\nb=2")
        << "only a file in order is left alone";
    ASSERT_EQ(lstat(Path("link").c_str(), &link), 0);
    EXPECT_TRUE(S_ISLNK(link.st_mode)) << "the symlink followed";
    unlink(Path("link").c_str());
  }
}

TEST_F(SeveralInputsTest,
       AnOutputNamingOneOfSeveralInputsReplacesItKeepingItsMode) {
  WriteFile(Path("a"), "c=1\na=2\n");
  WriteFile(Path("b"), "b=3\n");
  ASSERT_EQ(chmod(Path("b").c_str(), 0640), 0);
  ASSERT_EQ(Run({"-o", "b", "a", "b"}).status, 0);
  EXPECT_EQ(ReadFile(Path("b")), "a=2\nb=3\nc=1\n");
  struct stat info;
  ASSERT_EQ(stat(Path("b").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  ASSERT_EQ(Run({"-o", "b", "-m", "b", "b"}).status, 0);
  EXPECT_EQ(ReadFile(Path("b")), "a=2\na=2\nb=3\nb=3\nc=1\nc=1\n");
  EXPECT_TRUE(Temporaries().empty());
}

TEST_F(SeveralInputsTest, OutputsThatCannotBeWrittenLeaveEverythingAsItWas) {
  WriteFile(Path("a"), "b=1\na=2\n");
  WriteFile(Path("old"), "old\n");
  ASSERT_EQ(mkdir(Path("folder").c_str(), 0755), 0);
  const struct {
    std::vector<std::string> args;
    std::string err;
  } refused[] = {
      {{"-o", "folder", "a"}, "keysort: cannot create output: folder: "},
      {{"-o", "none/out", "a"}, "keysort: cannot create output: none/out: "},
      {{"-o", "old", "a", "missing"}, "keysort: cannot open input: missing: "},
      {{"-o", "old", "a", "folder"}, "keysort: cannot read input: folder: "},
      {{"-m", "-o", "old", "a", "missing"},
       "keysort: cannot open input: missing: "},
  };
  for (const auto& c : refused) {
    SCOPED_TRACE(testing::PrintToString(c.args));
    const Outcome o = Run(c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err.rfind(c.err, 0), 0u) << o.err;
    EXPECT_EQ(ReadFile(Path("old")), "old\n");
    EXPECT_TRUE(Temporaries().empty());
  }
  EXPECT_EQ(ReadFile(Path("old")), "old\n");
  if (!PermissionsApply()) GTEST_SKIP() << "permissions do not bind here";
  WriteFile(Path("readonly"), "b\na\n");
  ASSERT_EQ(chmod(Path("readonly").c_str(), 0444), 0);
  const Outcome o =
      Run({"-o", "readonly", "readonly", "a"}, WithoutPermissionOverride);
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err.rfind("keysort: cannot replace input: readonly: ", 0), 0u)
      << o.err;
  EXPECT_EQ(ReadFile(Path("readonly")), "b\na\n");
}

// The output named is where its symlinks lead, as a user who named it
// means: a file there is replaced and the links stay, a device or a FIFO is
// written in place and stays what it is, a socket is refused; on the sort's
// road and on the merge's.
TEST_F(SeveralInputsTest, ANamedOutputIsFollowedAndADeviceWritten) {
  WriteFile(Path("a"), "b=1\na=2\n");
  WriteFile(Path("z"), "z=0\n");
  const std::string sorted = "a=2\nb=1\nz=0\n";
  ASSERT_EQ(symlink("/dev/null", Path("null").c_str()), 0);
  ASSERT_EQ(symlink("/proc/self/fd/1", Path("out").c_str()), 0);
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  for (const std::vector<std::string>& road :
       {std::vector<std::string>{"-o"}, {"--merge", "-o"}}) {
    auto with = [&](const std::string& output) {
      std::vector<std::string> args = road;
      args.insert(args.end(), {output, "a", "z"});
      return args;
    };
    WriteFile(Path("a"), road.size() > 1 ? "a=2\nb=1\n" : "b=1\na=2\n");
    SCOPED_TRACE(road.back() + (road.size() > 1 ? " (merge)" : ""));
    // A file at the end of two links, and a link to nothing yet.
    WriteFile(Path("old"), "old\n");
    ASSERT_EQ(symlink("old", Path("link1").c_str()), 0);
    ASSERT_EQ(symlink("link1", Path("link2").c_str()), 0);
    ASSERT_EQ(symlink("new", Path("dangling").c_str()), 0);
    for (const char* name : {"link2", "dangling"}) {
      const Outcome o = Run(with(name));
      EXPECT_EQ(o.status, 0) << o.err;
      struct stat info;
      ASSERT_EQ(lstat(Path(name).c_str(), &info), 0);
      EXPECT_TRUE(S_ISLNK(info.st_mode)) << name << " was replaced";
    }
    EXPECT_EQ(ReadFile(Path("old")), sorted);
    EXPECT_EQ(ReadFile(Path("new")), sorted);
    for (const char* name : {"link1", "link2", "dangling", "new"})
      std::filesystem::remove(Path(name));

    // A device behind a link, and standard output through /proc.
    const Outcome to_null = Run(with("null"));
    EXPECT_EQ(to_null.status, 0) << to_null.err;
    struct stat null_info;
    ASSERT_EQ(stat("/dev/null", &null_info), 0);
    EXPECT_TRUE(S_ISCHR(null_info.st_mode));
    int pipe_ends[2];
    ASSERT_EQ(pipe(pipe_ends), 0);
    const Child piped = Start(with("out"), [&] { dup2(pipe_ends[1], 1); });
    close(pipe_ends[1]);
    std::string through_pipe;
    char buffer[256];
    for (ssize_t got; (got = read(pipe_ends[0], buffer, sizeof buffer)) > 0;)
      through_pipe.append(buffer, got);
    close(pipe_ends[0]);
    EXPECT_EQ(Wait(piped).status, 0);
    EXPECT_EQ(through_pipe, sorted);

    // A FIFO gets the lines in order, and is still a FIFO. Its reader is
    // open first, so that the lines wait in it until the run has ended.
    const int reader = open(Path("fifo").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    EXPECT_EQ(Run(with("fifo")).status, 0);
    std::string from_fifo;
    for (ssize_t got; (got = read(reader, buffer, sizeof buffer)) > 0;)
      from_fifo.append(buffer, got);
    close(reader);
    EXPECT_EQ(from_fifo, sorted);
    struct stat fifo_info;
    ASSERT_EQ(lstat(Path("fifo").c_str(), &fifo_info), 0);
    EXPECT_TRUE(S_ISFIFO(fifo_info.st_mode));
    EXPECT_TRUE(Temporaries().empty());
  }

  const int listener = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socket_path = Path("socket");
  ASSERT_LT(socket_path.size(), sizeof address.sun_path);
  memcpy(address.sun_path, socket_path.c_str(), socket_path.size() + 1);
  ASSERT_EQ(
      bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  const Outcome refused = Run({"-o", "socket", "a", "z"});
  close(listener);
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err,
            "keysort: cannot create output: socket: is a socket, not a file\n");
}

// A new output takes the first input's permission bits on the sort's road
// and on the merge's alike; an input replaced among several says that its
// other links keep the old text, as --in-place says it.
TEST_F(SeveralInputsTest, ANewOutputTakesTheFirstInputsBits) {
  WriteFile(Path("a"), "a=1\nc=3\n");
  WriteFile(Path("b"), "b=2\n");
  ASSERT_EQ(chmod(Path("a").c_str(), 0640), 0);
  for (const std::vector<std::string>& road :
       {std::vector<std::string>{"-o"}, {"--merge", "-o"}}) {
    SCOPED_TRACE(road[0]);
    std::filesystem::remove(Path("new"));
    std::vector<std::string> args = road;
    args.insert(args.end(), {"new", "a", "b"});
    const Outcome o = Run(args, [] { umask(022); });
    EXPECT_EQ(o.status, 0) << o.err;
    struct stat info;
    ASSERT_EQ(stat(Path("new").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadFile(Path("new")), "a=1\nb=2\nc=3\n");
  }
  ASSERT_EQ(link(Path("a").c_str(), Path("a2").c_str()), 0);
  const Outcome o = Run({"-o", "a", "a", "b"});
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.err,
            "keysort: note: a had 2 links; the others keep the old text\n");
  EXPECT_EQ(ReadFile(Path("a2")), "a=1\nc=3\n");
  // Another user's file that a run may write but not give its owner: the
  // input is refused as a replaced input, named as given.
  if (geteuid() != 0) GTEST_SKIP() << "needs root to run as another user";
  WriteFile(Path("theirs"), "b=2\na=1\n");
  ASSERT_EQ(chmod(Path("theirs").c_str(), 0666), 0);
  ASSERT_EQ(chmod(dir_.c_str(), 0777), 0);
  constexpr int kCannotReach = 124;  // the binary or folder, as nobody
  const Outcome refused = Run({"-o", "theirs", "theirs", "b"}, [&] {
    if (setgid(65534) != 0 || setuid(65534) != 0) _exit(125);
    if (access(KEYSORT_BIN, X_OK) != 0 || access(".", W_OK | X_OK) != 0)
      _exit(kCannotReach);
  });
  if (refused.status == kCannotReach)
    GTEST_SKIP() << "nobody cannot reach the build or the test's folder";
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err,
            "keysort: cannot replace input: theirs: cannot keep its owner and "
            "group\n");
  EXPECT_EQ(ReadFile(Path("theirs")), "b=2\na=1\n");
}

// More inputs than the descriptors the process may hold: each regular file
// is measured, then read when its turn comes, and all are sorted together.
TEST_F(SeveralInputsTest, MoreInputsThanDescriptorsAreSorted) {
  constexpr int kDescriptors = 64;
  std::vector<std::string> args = {"-o", "out"};
  std::vector<std::string> texts;
  for (int i = 0; i < 5 * kDescriptors; ++i) {
    texts.push_back("k" + std::to_string(1000 - i % 97) + "=" +
                    std::to_string(i) + (i % 3 ? "\n" : ""));
    WriteFile(Path("in" + std::to_string(i)), texts.back());
    args.push_back("in" + std::to_string(i));
  }
  const Outcome o = Run(args, [] {
    rlimit files{kDescriptors, kDescriptors};
    setrlimit(RLIMIT_NOFILE, &files);
  });
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(ReadFile(Path("out")), ModelJoined(texts));
}

TEST_F(SeveralInputsTest, TheMergeGivesWhatTheSortOfTheJoinedInputsGives) {
  // Windows of 256 KiB: lines just below, at and past one, which grows it.
  const size_t window = 256 << 10;
  const struct {
    const char* name;
    std::vector<std::string> texts;
    bool utf8;
  } cases[] = {
      {"one input", {SortedLines(1000, 0, 1, 20)}, false},
      {"equal keys across inputs",
       {"a=1\nk=1\nk=2\n", "k=3\nk=4\nz", "a=0\nk=5\n"},
       false},
      {"an empty input, CR LF, empty lines first",
       {"", "\r\n\r\na=1\r\nb=2\r\n", "\na\nb\rc\n"},
       false},
      {"many inputs, interleaved keys",
       {SortedLines(5000, 0, 8, 30), SortedLines(5000, 1, 8, 30),
        SortedLines(5000, 2, 4, 30), SortedLines(3000, 3, 8, 30),
        SortedLines(4000, 0, 9, 30), SortedLines(100, 7, 3, 30),
        SortedLines(5000, 5, 8, 30), SortedLines(5000, 6, 8, 30),
        SortedLines(6000, 4, 7, 30)},
       false},
      {"lines about a window long",
       {SortedLines(3, 0, 2, window - 1) + SortedLines(2, 10, 1, window + 1),
        SortedLines(3, 1, 2, window) + SortedLines(1, 11, 1, 3 * window)},
       false},
      {"lines about an output block of 2 MiB long",
       {SortedLines(1, 0, 1, (2 << 20) - 1) +
            SortedLines(1, 2, 1, (2 << 20) + 1),
        SortedLines(3, 1, 1, 100)},
       false},
      {"byte-order marks, the first input's first",
       {"\xEF\xBB\xBF"
        "b=1\nd\n",
        "\xEF\xBB\xBF"
        "a\nc\n",
        "e\n"},
       true},
      {"long keys that tie in their first weights",
       {std::string(120, 'q') + "a\n" + std::string(120, 'q') + "c\n",
        std::string(9, 'q') + "b\n" + std::string(120, 'q') + "b\n"},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<std::string> inputs = WriteInputs(c.texts);
    std::vector<std::string> mode;
    if (c.utf8) mode.push_back("--utf8");
    Outcome o = RunInto(mode, "sorted", inputs);
    ASSERT_EQ(o.status, 0) << o.err;
    mode.push_back("--merge");
    // On one thread, and with a second that writes while the first merges.
    for (const char* threads : {"--parallel=1", "--parallel=2"}) {
      std::vector<std::string> args = mode;
      args.push_back(threads);
      o = RunInto(args, "merged", inputs);
      ASSERT_EQ(o.status, 0) << o.err;
      EXPECT_TRUE(ReadFile(Path("merged")) == ReadFile(Path("sorted")))
          << threads;
    }
    mode.push_back("--unique");
    ASSERT_EQ(RunInto(mode, "merged", inputs).status, 0);
    mode.erase(mode.end() - 2);
    ASSERT_EQ(RunInto(mode, "sorted", inputs).status, 0);
    EXPECT_TRUE(ReadFile(Path("merged")) == ReadFile(Path("sorted")))
        << "--unique";
    for (const std::string& input : inputs) unlink(Path(input).c_str());
  }
}

TEST_F(SeveralInputsTest, AnInputOutOfOrderStopsTheMergeWithTheOutputAsItWas) {
  WriteFile(Path("a"), "a=1\nc=2\n");
  WriteFile(Path("b"), "b=1\r\nd=2\r\nc=3\r\n");
  WriteFile(Path("out"), "old\n");
  const Outcome o = Run({"--merge", "-o", "out", "a", "b"});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "keysort: b:3: disorder: c=3\n");
  EXPECT_EQ(ReadFile(Path("out")), "old\n");
  EXPECT_TRUE(Temporaries().empty());
}

TEST_F(SeveralInputsTest, AFailedWriteOfTheMergeIsReportedOnEveryCrew) {
  WriteFile(Path("a"), SortedLines(100000, 0, 2, 40));
  WriteFile(Path("b"), SortedLines(100000, 1, 2, 40));
  for (const char* threads : {"--parallel=1", "--parallel=2"}) {
    SCOPED_TRACE(threads);
    const Outcome o = Run({threads, "--merge", "-o", "-", "a", "b"}, [] {
      if (!freopen("/dev/full", "w", stdout)) _exit(126);
    });
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(
        o.err,
        "keysort: write failed: standard output: No space left on device\n");
  }
}

TEST_F(SeveralInputsTest, TheMergeFollowsAFifoAsItComes) {
  // The FIFO's first line goes out while its writer holds it open: the
  // merge writes before a read that may wait.
  WriteFile(Path("a"), "a=0\n");
  ASSERT_EQ(mkfifo(Path("fifo").c_str(), 0600), 0);
  const Child child = Start({"-m", "-o", "-", "a", "fifo"});
  const int writer = open(Path("fifo").c_str(), O_WRONLY);
  ASSERT_GE(writer, 0);
  ASSERT_EQ(write(writer, "b=1\n", 4), 4);
  std::string seen;
  for (int i = 0; i < 600 && seen != "a=0\nb=1\n"; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    seen = ReadFile(child.out);
  }
  EXPECT_EQ(seen, "a=0\nb=1\n");
  ASSERT_EQ(write(writer, "c=2\n", 4), 4);
  close(writer);
  const Outcome o = Wait(child);
  EXPECT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(o.out, "a=0\nb=1\nc=2\n");
}

}  // namespace
