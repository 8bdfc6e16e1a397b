// The diff: one walk over both sides' lines, the hunks cut from it.
#include "io/diff.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace keysort {

namespace {

// One step of the walk: a line both sides share, one taken out of the file,
// or one put in from the sort; or the end of both.
enum class Edit { kKeep, kTakeOut, kPutIn, kEnd };

// Where the walk stands: the file's next line, by number and by offset, and
// the sort's next place; `put_next` where a shared line that the sort
// changes was just taken out, to be put in next.
struct WalkPoint {
  int32_t line = 0;
  int64_t at = 0;
  int32_t place = 0;
  bool put_next = false;

  bool operator!=(const WalkPoint& other) const {
    return line != other.line || place != other.place ||
           put_next != other.put_next;
  }
};

// The walk: takes out the lines that move where the file has them, puts
// them in where the sort has them, and keeps the rest.
class DiffWalk {
 public:
  explicit DiffWalk(const DiffSides& sides)
      : sides_(sides),
        sorting_(*sides.sorting),
        order_(sorting_.tables.order),
        end_(sides.line_end == LineEnd::kCrLf ? "\r\n" : "\n") {}

  // The next step from `at`, which it moves past it; `old_line` is the
  // file's line it keeps or takes out, with its line feed where it has one,
  // `record` the one it puts in.
  Edit Next(WalkPoint* at, std::string_view* old_line, int32_t* record) const {
    const int32_t count = sorting_.records.count;
    if (at->put_next) {
      at->put_next = false;
      *record = order_[at->place++];
      return Edit::kPutIn;
    }
    if (at->line < count && !sides_.stays[at->line]) {
      *old_line = TakeOldLine(at);
      return Edit::kTakeOut;
    }
    if (at->place < sorting_.lines && !sides_.stays[order_[at->place]]) {
      *record = order_[at->place++];
      return Edit::kPutIn;
    }
    if (at->line >= count) {
      // Past the last record, a file may hold carriage returns alone, which
      // made no line: they go too.
      if (at->at == sides_.old_length) return Edit::kEnd;
      *old_line = TakeOldLine(at);
      return Edit::kTakeOut;
    }
    // Both stand at the same line, which stays.
    const int32_t place = at->place;
    *old_line = TakeOldLine(at);
    if (SameBytes(*old_line, place, at->line - 1)) {
      ++at->place;
      return Edit::kKeep;
    }
    at->put_next = true;
    return Edit::kTakeOut;
  }

  // Record r's line as the sort writes it at `place`.
  void WriteNew(LineBlock* out, int32_t place, int32_t r) const {
    if (place == 0 && sorting_.shape.prefix_length > 0)
      out->Put(sorting_.shape.prefix, sorting_.shape.prefix_length);
    out->Put(sorting_.Line(r), Body(r));
    out->Put(end_.data(), end_.size());
  }

 private:
  std::string_view TakeOldLine(WalkPoint* at) const {
    const auto* begin = sides_.old_text + at->at;
    const int64_t left = sides_.old_length - at->at;
    const auto* feed =
        static_cast<const unsigned char*>(memchr(begin, '\n', left));
    const int64_t length = feed ? feed - begin + 1 : left;
    at->at += length;
    ++at->line;
    return {reinterpret_cast<const char*>(begin), static_cast<size_t>(length)};
  }

  size_t Body(int32_t r) const {
    return static_cast<size_t>(sorting_.LineEnd(r) - 1 - sorting_.Start(r));
  }

  // Whether the file's line is record r's line at `place` as the sort
  // writes it: the byte-order mark, where there is one, on the first of
  // each side.
  bool SameBytes(std::string_view old_line, int32_t place, int32_t r) const {
    const auto prefix = static_cast<size_t>(sorting_.shape.prefix_length);
    if (prefix > 0 && (r == 0) != (place == 0)) return false;
    if (r == 0) old_line.remove_prefix(prefix);
    const size_t body = Body(r);
    if (old_line.size() != body + end_.size()) return false;
    const auto* line = reinterpret_cast<const char*>(sorting_.Line(r));
    // Where the file's bytes are the sort's own, only the end can differ.
    return (old_line.data() == line ||
            memcmp(old_line.data(), line, body) == 0) &&
           old_line.substr(body) == end_;
  }

  const DiffSides& sides_;
  const Sorting& sorting_;
  const int32_t* order_;
  std::string_view end_;
};

void Put(LineBlock* out, std::string_view text) {
  out->Put(text.data(), text.size());
}

// A hunk: where it starts, and where it ends, on both sides.
struct Hunk {
  WalkPoint from, to;
};

// Finds the next hunk from `at`: up to kDiffContext kept lines before its
// first change, every change with no more than 2 * kDiffContext kept lines
// between, and up to kDiffContext after the last. False where no line
// changes past `at`.
bool FindHunk(const DiffWalk& walk, WalkPoint at, Hunk* hunk) {
  std::string_view line;
  int32_t record = 0;
  // The points before the last kDiffContext kept lines, oldest first.
  WalkPoint kept[kDiffContext];
  int32_t kept_count = 0;
  for (;;) {
    const WalkPoint before = at;
    const Edit edit = walk.Next(&at, &line, &record);
    if (edit == Edit::kEnd) return false;
    if (edit != Edit::kKeep) {
      hunk->from = kept_count > 0 ? kept[0] : before;
      break;
    }
    if (kept_count == kDiffContext) {
      std::copy(kept + 1, kept + kDiffContext, kept);
      --kept_count;
    }
    kept[kept_count++] = before;
  }
  // `at` is past a change; the hunk ends kDiffContext kept lines past the
  // last one, or where the text does.
  int32_t run = 0;
  hunk->to = at;
  for (;;) {
    const Edit edit = walk.Next(&at, &line, &record);
    if (edit == Edit::kEnd) return true;
    if (edit != Edit::kKeep) {
      run = 0;
      hunk->to = at;
      continue;
    }
    if (++run <= kDiffContext) hunk->to = at;
    if (run > 2 * kDiffContext) return true;
  }
}

void PutNumber(LineBlock* out, int64_t n) {
  char digits[24];
  const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
  out->Put(digits, end - digits);
}

// "-START,COUNT": a side's first line, or the line before an empty side.
void PutRange(LineBlock* out, char side, int64_t first, int64_t count) {
  out->Put(&side, 1);
  PutNumber(out, count > 0 ? first + 1 : first);
  Put(out, ",");
  PutNumber(out, count);
}

void WriteHunk(LineBlock* out, const DiffWalk& walk, const Hunk& hunk) {
  Put(out, "@@ ");
  PutRange(out, '-', hunk.from.line, hunk.to.line - hunk.from.line);
  Put(out, " ");
  PutRange(out, '+', hunk.from.place, hunk.to.place - hunk.from.place);
  Put(out, " @@\n");
  std::string_view line;
  int32_t record = 0;
  for (WalkPoint at = hunk.from; at != hunk.to;) {
    const int32_t place = at.place;
    const Edit edit = walk.Next(&at, &line, &record);
    if (edit == Edit::kEnd) return;
    if (edit == Edit::kPutIn) {
      Put(out, "+");
      walk.WriteNew(out, place, record);
      continue;
    }
    out->Put(edit == Edit::kKeep ? " " : "-", 1);
    out->Put(line.data(), line.size());
    if (line.empty() || line.back() != '\n')
      Put(out, "\n\\ No newline at end of file\n");
  }
}

// Whether a path leads out of the folder it is applied in: absolute, or
// with a ".." among its parts. Its header has no side, as diff -u writes it.
bool LeadsOutside(const char* path) {
  if (path[0] == '/') return true;
  for (const char* part = path; part; part = strchr(part, '/')) {
    if (*part == '/') ++part;
    if (part[0] == '.' && part[1] == '.' && (part[2] == '/' || !part[2]))
      return true;
  }
  return false;
}

// The path in a header line: as it is, then a tab where it holds a space,
// which patch would take as its end; or quoted as C quotes a string where a
// byte in it would end the line or read back otherwise, or a space ends
// it, which the tab would not keep from being read as white space.
void PutPath(LineBlock* out, const char* side, const char* path) {
  const size_t length = strlen(path);
  if (LeadsOutside(path)) side = "";
  bool plain = length == 0 || path[length - 1] != ' ';
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    if (c < 0x20 || c == 0x7F || c == '"' || c == '\\') plain = false;
  }
  if (plain) {
    Put(out, side);
    out->Put(path, length);
    if (memchr(path, ' ', length)) Put(out, "\t");
    return;
  }
  Put(out, "\"");
  Put(out, side);
  for (size_t i = 0; i < length; ++i) {
    const auto c = static_cast<unsigned char>(path[i]);
    const char* named = c == '\n'   ? "\\n"
                        : c == '\t' ? "\\t"
                        : c == '"'  ? "\\\""
                        : c == '\\' ? "\\\\"
                                    : nullptr;
    if (named) {
      Put(out, named);
    } else if (c < 0x20 || c == 0x7F) {
      const char octal[4] = {'\\', static_cast<char>('0' + (c >> 6)),
                             static_cast<char>('0' + ((c >> 3) & 7)),
                             static_cast<char>('0' + (c & 7))};
      out->Put(octal, 4);
    } else {
      out->Put(&path[i], 1);
    }
  }
  Put(out, "\"");
}

}  // namespace

bool WriteDiff(LineBlock* out, const char* path, const DiffSides& sides) {
  const DiffWalk walk(sides);
  Hunk hunk;
  bool wrote = false;
  for (WalkPoint at; FindHunk(walk, at, &hunk); at = hunk.to) {
    if (!wrote) {
      Put(out, "--- ");
      PutPath(out, "a/", path);
      Put(out, "\n+++ ");
      PutPath(out, "b/", path);
      Put(out, "\n");
      wrote = true;
    }
    WriteHunk(out, walk, hunk);
  }
  return wrote;
}

}  // namespace keysort
