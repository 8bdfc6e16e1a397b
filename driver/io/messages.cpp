// The messages: each escaped and written to standard error in one piece.
#include "io/messages.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "io/escape.h"
#include "io/message.h"
#include "mylib.h"

namespace keysort {

// Standard error is unbuffered; a buffer of its own lets each message reach
// it in one write, so lines from concurrent runs do not interleave.
void BufferStandardError() {
  static char buffer[kMessageBuffer];
  static bool buffered = false;
  if (!buffered) setvbuf(stderr, buffer, _IOFBF, sizeof buffer);
  buffered = true;
}

const char* ReasonFor(char code, int error) {
  if (code == kNoMemory) return "out of memory";
  if (error != 0) return strerror(error);
  if (code == kShortRead) return "file ended early";
  if (code == kShortWrite) return "short write";
  return "size out of range";
}

void ReportFailure(const char* what, const char* path, const char* reason,
                   bool utf8, const char* left) {
  Message message;
  message.Add("keysort: ").Add(what).Add(": ").Escaped(path, utf8);
  message.Add(": ").Add(reason);
  if (left) message.Add("; left ").Escaped(left, utf8);
  message.Send();
}

void ReportLine(const char* text, const char* name, const char* rest,
                bool utf8) {
  Message().Add("keysort: ").Add(text).Escaped(name, utf8).Add(rest).Send();
}

namespace {

// The bytes of a line of `length` that a message shows: its first
// kDisorderShown; with `utf8`, a character's continuation bytes stay with
// it, so that a cut inside one moves back to where it starts.
size_t Shown(const char* text, size_t length, bool utf8) {
  size_t shown = length < kDisorderShown ? length : kDisorderShown;
  if (utf8 && shown < length)
    for (size_t back = 0; back < 3 && IsContinuation(text[shown]); ++back)
      --shown;
  return shown;
}

// "keysort: NAME:", NAME escaped, which starts every finding on NAME: made
// once for the findings on one file in turn, a report's often one a line.
class FindingPrefix {
 public:
  // The prefix for `name`, or an empty one where it passes the room.
  std::string_view For(const char* name, bool utf8) {
    if (name != name_ || utf8 != utf8_) {
      name_ = name;
      utf8_ = utf8;
      const size_t length = strlen(name);
      length_ = 0;
      if (kStart.size() + length * kEscapedWidth + 1 <= sizeof text_) {
        memcpy(text_, kStart.data(), kStart.size());
        length_ = kStart.size();
        length_ += Escape(text_ + length_, name, length, utf8);
        text_[length_++] = ':';
      }
    }
    return std::string_view(text_, length_);
  }

 private:
  static constexpr std::string_view kStart = "keysort: ";
  const char* name_ = nullptr;
  bool utf8_ = false;
  char text_[4 << 10];
  size_t length_ = 0;
};

// Bytes written straight into room that was reserved for them: what a
// Message does, without a look at the room each time.
struct Reserved {
  char* p;
  Reserved& Add(std::string_view text) {
    memcpy(p, text.data(), text.size());
    p += text.size();
    return *this;
  }
  Reserved& Number(long n) {
    p = std::to_chars(p, p + kNumberRoom, n).ptr;
    return *this;
  }
  Reserved& Escaped(const char* text, size_t length, bool utf8) {
    p += Escape(p, text, length, utf8);
    return *this;
  }
  Reserved& Koi8AsUtf8(const char* text, size_t length) {
    p += EscapeKoi8AsUtf8(p, text, length);
    return *this;
  }
  static constexpr size_t kNumberRoom = 24;
};

// What a finding says after its line: " (BEFORE NUMBER)", or " (BEFORE)"
// where NUMBER is 0; nothing where BEFORE is empty.
struct After {
  std::string_view before;
  long number;
};

// What a finding says of its line, "KIND: TEXT" and what `after` says, into
// `out`, TEXT cut as ReportDisorder says.
template <typename Out>
__attribute__((always_inline)) inline void ComposeSaid(
    Out& out, std::string_view kind, const char* text, size_t length,
    size_t shown, bool utf8, const After& after) {
  out.Add(kind).Add(": ");
  // The line in the terminal's character set; the path as it is.
  if (!utf8 && LocaleTakesUtf8())
    out.Koi8AsUtf8(text, shown);
  else
    out.Escaped(text, shown, utf8);
  if (length > kDisorderShown) out.Add("...");
  if (after.before.empty()) return;
  out.Add(" (").Add(after.before);
  if (after.number > 0) out.Add(" ").Number(after.number);
  out.Add(")");
}

// "keysort: NAME:LINE: KIND: TEXT" and what `after` says into `out`, a
// Message or room reserved for it: the one body of every finding. `start`
// is "keysort: NAME:" escaped, or empty to escape NAME here.
template <typename Out>
__attribute__((always_inline)) inline void ComposeFinding(
    Out& out, std::string_view start, const char* name, long line,
    std::string_view kind, const char* text, size_t length, size_t shown,
    bool utf8, const After& after) {
  if (start.empty())
    out.Add("keysort: ").Escaped(name, strlen(name), utf8).Add(":");
  else
    out.Add(start);
  out.Number(line).Add(": ");
  ComposeSaid(out, kind, text, length, shown, utf8, after);
}

// Findings as workflow commands, where WriteFindingsAsAnnotations asked.
bool annotations = false;

// "::error file=NAME,line=LINE,title=keysort::" and what the finding says,
// each escaped as a workflow command needs.
__attribute__((noinline)) void SendAnnotation(const char* name, long line,
                                              std::string_view kind,
                                              const char* text, size_t length,
                                              bool utf8, const After& after) {
  char said[kDisorderShown * kEscapedWidth + 128];
  Reserved out{said};
  ComposeSaid(out, kind, text, length, Shown(text, length, utf8), utf8, after);
  Message message;
  message.Add("::error file=").WorkflowEscaped(name, strlen(name), true);
  message.Add(",line=").Number(line).Add(",title=keysort::");
  message.WorkflowEscaped(said, out.p - said, false).Send();
}

// Sends a finding on NAME, composed straight where it goes when the room
// holds it, else piece by piece. Inlined into each kind's report, so that
// the copies of its words are of lengths known there.
__attribute__((always_inline)) inline void SendFinding(
    const char* name, long line, std::string_view kind, const char* text,
    size_t length, bool utf8, const After& after) {
  if (annotations)
    return SendAnnotation(name, line, kind, text, length, utf8, after);
  static FindingPrefix prefix;
  const std::string_view start = prefix.For(name, utf8);
  const size_t shown = Shown(text, length, utf8);
  const size_t most = start.size() + kind.size() + shown * kEscapedWidth +
                      after.before.size() + 2 * Reserved::kNumberRoom + 16;
  Message message;
  char* room = start.empty() ? nullptr : message.Reserve(most);
  if (room) {
    Reserved out{room};
    ComposeFinding(out, start, name, line, kind, text, length, shown, utf8,
                   after);
    message.Commit(out.p);
  } else {
    ComposeFinding(message, start, name, line, kind, text, length, shown, utf8,
                   after);
  }
  message.Send();
}

}  // namespace

void WriteFindingsAsAnnotations() { annotations = true; }

void ReportDisorder(const char* name, long line, const char* text,
                    size_t length, bool utf8) {
  SendFinding(name, line, "disorder", text, length, utf8, {"", 0});
}

void ReportMisplaced(const char* name, long line, const char* text,
                     size_t length, bool utf8, long after) {
  using namespace std::string_view_literals;
  SendFinding(name, line, "misplaced", text, length, utf8,
              {after > 0 ? "belongs after line"sv : "belongs first"sv, after});
}

void ReportDuplicate(const char* name, long line, const char* text,
                     size_t length, bool utf8, long first) {
  SendFinding(name, line, "duplicate key", text, length, utf8,
              {"same as line", first});
}

void ReportMisplacedCount(const char* name, long moved, long lines,
                          long duplicates) {
  Message message;
  message.Add("keysort: ").Escaped(name, false).Add(": ").Number(moved);
  message.Add(" of ").Number(lines).Add(" lines out of place");
  if (duplicates >= 0)
    message.Add(", ").Number(duplicates).Add(" duplicate keys");
  message.Send();
}

void ReportInvalidAlphabet(const char* path, int line, const char* reason,
                           bool utf8) {
  Message message;
  message.Add("keysort: invalid alphabet: ").Escaped(path, utf8).Add(":");
  message.Number(line).Add(": ").Escaped(reason, true).Send();
}

void ReportDropped(const char* name, long dropped, bool utf8) {
  if (dropped == 0) return;
  Message message;
  message.Add("keysort: note: ").Escaped(name, utf8).Add(": ").Number(dropped);
  message.Add(" lines dropped with a duplicate key").Send();
}

void ReportReplaced(const char* name, int sync_error, unsigned long links) {
  if (sync_error != 0)
    ReportFailure("note: replaced, but its folder not synced", name,
                  strerror(sync_error), false);
  if (links > 1) {
    char rest[64];
    snprintf(rest, sizeof rest, " had %lu links; the others keep the old text",
             links);
    ReportLine("note: ", name, rest);
  }
}

}  // namespace keysort
