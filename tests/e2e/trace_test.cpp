// KEYSORT_TRACE=FILE: each phase of each worker noted, from the read to the
// output put in place, on as many workers as --parallel gives, the output's
// bytes the same as without it; a trace file that cannot be made fails the
// run before any work.
#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "cli_run.h"

namespace {

struct Noted {
  int worker;
  std::string phase;
  long start, end;
};

// The trace's lines, "WORKER\tPHASE\tSTART\tEND".
std::vector<Noted> ReadTrace(const std::string& text) {
  std::vector<Noted> noted;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    std::istringstream fields(line);
    std::string worker, phase, start, end;
    const bool whole = std::getline(fields, worker, '\t') &&
                       std::getline(fields, phase, '\t') &&
                       std::getline(fields, start, '\t') &&
                       std::getline(fields, end);
    EXPECT_TRUE(whole) << line;
    if (whole)
      noted.push_back(
          {std::stoi(worker), phase, std::stol(start), std::stol(end)});
  }
  return noted;
}

// Lines of ten-letter keys in no order, enough for four workers' counts,
// cuts and part sorts.
std::string Text() {
  std::string text;
  unsigned x = 1;
  for (int i = 0; i < 300000; ++i) {
    std::string key(10, 'a');
    for (char& c : key)
      c = static_cast<char>('a' + (x = x * 1103515245 + 12345) % 26);
    text += key + "=" + std::to_string(i) + "\n";
  }
  return text;
}

class TraceTest : public CliTest {};

TEST_F(TraceTest, EveryWorkerNotesItsPhasesAndTheBytesStayTheSame) {
  WriteFile(Path("in"), Text());
  const Outcome plain = Run({"--parallel=4", "-o", "plain", "in"});
  ASSERT_EQ(plain.status, 0) << plain.err;
  const std::string trace = Path("trace");
  const Outcome traced = Run({"--parallel=4", "-o", "traced", "in"}, [&] {
    setenv("KEYSORT_TRACE", trace.c_str(), 1);
  });
  ASSERT_EQ(traced.status, 0) << traced.err;
  EXPECT_EQ(traced.err, "");
  EXPECT_TRUE(ReadFile(Path("traced")) == ReadFile(Path("plain")));

  std::map<std::string, std::set<int>> workers;
  for (const Noted& n : ReadTrace(ReadFile(trace))) {
    EXPECT_LE(0, n.start) << n.phase;
    EXPECT_LE(n.start, n.end) << n.phase;
    workers[n.phase].insert(n.worker);
  }
  for (const char* phase : {"read", "count", "cut", "first split", "part sorts",
                            "write", "put in place"})
    EXPECT_TRUE(workers.count(phase)) << "no " << phase << " noted";
  EXPECT_EQ(workers["part sorts"], (std::set<int>{0, 1, 2, 3}));
  EXPECT_EQ(workers["count"], (std::set<int>{0, 1, 2, 3}));
  EXPECT_EQ(workers["read"], std::set<int>{0});

  const Outcome checked = Run({"--parallel=4", "--check", "traced"}, [&] {
    setenv("KEYSORT_TRACE", trace.c_str(), 1);
  });
  EXPECT_EQ(checked.status, 0) << checked.err;
  std::set<int> checking;
  for (const Noted& n : ReadTrace(ReadFile(trace)))
    if (n.phase == "check") checking.insert(n.worker);
  EXPECT_EQ(checking, (std::set<int>{0, 1, 2, 3}));
}

TEST_F(TraceTest, ATraceThatCannotBeMadeFailsBeforeAnyWork) {
  WriteFile(Path("in"), "b\na\n");
  const std::string trace = Path("no such folder/trace");
  const Outcome o =
      Run({"in"}, [&] { setenv("KEYSORT_TRACE", trace.c_str(), 1); });
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "keysort: cannot write trace: " + trace +
                       ": No such file or directory\n");
  EXPECT_EQ(Entries(), std::vector<std::string>{"in"});
}

}  // namespace
