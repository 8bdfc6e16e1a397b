// The messages: each escaped and written to standard error in one piece.
#include "files/messages.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>

#include "files/escape.h"
#include "mylib.h"

namespace {

constexpr size_t kErrorBuffer = 1 << 16;

// Within a report of many findings, messages gather in a block of their
// own and go out a block of whole ones at a time.
bool in_report = false;
char report[kErrorBuffer];
size_t reported = 0;  // bytes of `report` in use

void FlushReport() {
  fwrite(report, 1, reported, stderr);
  fflush(stderr);
  reported = 0;
}

// One message, composed whole before it is written; what would pass its
// room goes out in pieces.
class Message {
 public:
  Message() { BufferStandardError(); }
  Message& Add(const char* text) { return Add(text, strlen(text)); }
  Message& Add(const char* text, size_t length) {
    if (length > sizeof room_ - used_) WriteOut();
    if (length > sizeof room_) {
      fwrite(text, 1, length, stderr);
      written_ += length;
      return *this;
    }
    memcpy(room_ + used_, text, length);
    used_ += length;
    return *this;
  }
  Message& Escaped(const char* text, size_t length, bool utf8) {
    // In pieces that never part a UTF-8 character.
    constexpr size_t kPiece = sizeof(room_) / kEscapedWidth / 2;
    for (size_t done = 0; done < length;) {
      size_t piece = std::min(kPiece, length - done);
      for (int more = 0; more < 3 && done + piece < length &&
                         IsContinuation(text[done + piece]);
           ++more)
        ++piece;
      if (piece * kEscapedWidth > sizeof room_ - used_) WriteOut();
      used_ += Escape(room_ + used_, text + done, piece, utf8);
      done += piece;
    }
    return *this;
  }
  Message& Escaped(const char* text, bool utf8) {
    return Escaped(text, strlen(text), utf8);
  }
  // A line of KOI8-R text, in UTF-8.
  Message& Koi8AsUtf8(const char* text, size_t length) {
    constexpr size_t kPiece = sizeof(room_) / kEscapedWidth / 2;
    for (size_t done = 0; done < length;) {
      const size_t piece = std::min(kPiece, length - done);
      if (piece * kEscapedWidth > sizeof room_ - used_) WriteOut();
      used_ += EscapeKoi8AsUtf8(room_ + used_, text + done, piece);
      done += piece;
    }
    return *this;
  }
  Message& Number(long n) {
    char digits[24];
    const char* end = std::to_chars(digits, digits + sizeof digits, n).ptr;
    return Add(digits, static_cast<size_t>(end - digits));
  }
  // Ends the message with a line feed and writes it out; in a report, a
  // whole message joins the report's block.
  void Send() {
    Add("\n", 1);
    if (in_report && written_ == 0 && used_ <= sizeof report) {
      if (used_ > sizeof report - reported) FlushReport();
      memcpy(report + reported, room_, used_);
      reported += used_;
      return;
    }
    WriteOut();
    fflush(stderr);
  }

 private:
  void WriteOut() {
    if (reported > 0) FlushReport();  // what came before goes first
    fwrite(room_, 1, used_, stderr);
    written_ += used_;
    used_ = 0;
  }

  char room_[8 << 10];
  size_t used_ = 0;
  size_t written_ = 0;
};

}  // namespace

// Standard error is unbuffered; a buffer of its own lets each message reach
// it in one write, so lines from concurrent runs do not interleave.
void BufferStandardError() {
  static char buffer[kErrorBuffer];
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

// The start of every finding of a report, "keysort: NAME:", escaped once
// for the file it names; empty where that would not fit.
const char* report_name = nullptr;
char report_prefix[1024];
size_t report_prefix_length = 0;

// A misplaced line of a report, written straight into the report's block:
// a report names one file, often a line for each of its lines, and this is
// most of what it costs. Returns false where it cannot be.
bool PutMisplacedInReport(const char* name, long line, const char* text,
                          size_t length, bool utf8, long after) {
  if (!in_report || name != report_name || report_prefix_length == 0)
    return false;
  const size_t shown = Shown(text, length, utf8);
  constexpr size_t kNumbersAndWords = 96;
  const size_t most =
      report_prefix_length + shown * kEscapedWidth + kNumbersAndWords;
  if (most > sizeof report) return false;
  if (most > sizeof report - reported) FlushReport();
  char* p = report + reported;
  auto put = [&](const char* bytes, size_t count) {
    memcpy(p, bytes, count);
    p += count;
  };
  put(report_prefix, report_prefix_length);
  p = std::to_chars(p, p + 24, line).ptr;
  put(": misplaced: ", 13);
  p += !utf8 && LocaleTakesUtf8() ? EscapeKoi8AsUtf8(p, text, shown)
                                  : Escape(p, text, shown, utf8);
  if (length > kDisorderShown) put("...", 3);
  if (after > 0) {
    put(" (belongs after line ", 21);
    p = std::to_chars(p, p + 24, after).ptr;
    put(")", 1);
  } else {
    put(" (belongs first)", 16);
  }
  put("\n", 1);
  reported = p - report;
  return true;
}

// "keysort: NAME:LINE: KIND: TEXT" into `message`, TEXT cut as
// ReportDisorder says.
void AddFinding(Message* message, const char* name, long line, const char* kind,
                const char* text, size_t length, bool utf8) {
  const size_t shown = Shown(text, length, utf8);
  message->Add("keysort: ").Escaped(name, utf8).Add(":").Number(line);
  message->Add(": ").Add(kind).Add(": ");
  // The line in the terminal's character set; the path as it is.
  if (!utf8 && LocaleTakesUtf8())
    message->Koi8AsUtf8(text, shown);
  else
    message->Escaped(text, shown, utf8);
  if (length > kDisorderShown) message->Add("...");
}

}  // namespace

void BeginReport(const char* name, bool utf8) {
  in_report = true;
  report_name = name;
  report_prefix_length = 0;
  const size_t length = strlen(name);
  if (length * kEscapedWidth + 16 > sizeof report_prefix) return;
  char* p = report_prefix;
  memcpy(p, "keysort: ", 9);
  p += 9;
  p += Escape(p, name, length, utf8);
  *p++ = ':';
  report_prefix_length = p - report_prefix;
}

void EndReport() {
  in_report = false;
  FlushReport();
}

void ReportDisorder(const char* name, long line, const char* text,
                    size_t length, bool utf8) {
  Message message;
  AddFinding(&message, name, line, "disorder", text, length, utf8);
  message.Send();
}

void ReportMisplaced(const char* name, long line, const char* text,
                     size_t length, bool utf8, long after) {
  if (PutMisplacedInReport(name, line, text, length, utf8, after)) return;
  Message message;
  AddFinding(&message, name, line, "misplaced", text, length, utf8);
  if (after > 0)
    message.Add(" (belongs after line ").Number(after).Add(")");
  else
    message.Add(" (belongs first)");
  message.Send();
}

void ReportDuplicate(const char* name, long line, const char* text,
                     size_t length, bool utf8, long first) {
  Message message;
  AddFinding(&message, name, line, "duplicate key", text, length, utf8);
  message.Add(" (same as line ").Number(first).Add(")").Send();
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
