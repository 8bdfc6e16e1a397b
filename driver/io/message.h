// One message, composed whole before it is written, in a room of its own,
// or in a report straight into the report's block behind the messages
// before it; what would pass the room goes out in pieces, in order. Every
// message of messages.h is one.
#ifndef KEYSORT_DRIVER_IO_MESSAGE_H_
#define KEYSORT_DRIVER_IO_MESSAGE_H_

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "io/escape.h"
#include "io/messages.h"

namespace keysort {

// The bytes standard error's buffer and a report's block hold.
constexpr size_t kMessageBuffer = 1 << 16;

// Within a report of many findings, messages gather in a block of their
// own and go out a block of whole ones at a time: while `open`, between
// BeginReport and EndReport.
struct ReportBlock {
  static bool open;
  static char bytes[kMessageBuffer];
  static size_t used;  // bytes that whole messages hold
};

class Message {
 public:
  Message()
      : room_(ReportBlock::open ? ReportBlock::bytes + ReportBlock::used
                                : own_),
        size_(ReportBlock::open ? sizeof ReportBlock::bytes - ReportBlock::used
                                : sizeof own_) {
    BufferStandardError();
  }
  Message(const Message&) = delete;
  void operator=(const Message&) = delete;

  // Inlined, so that the copy of a text whose length is known is too; a
  // text that does not fit goes the long way.
  __attribute__((always_inline)) Message& Add(std::string_view text) {
    if (text.size() > size_ - used_) return AddPastTheRoom(text);
    memcpy(room_ + used_, text.data(), text.size());
    used_ += text.size();
    return *this;
  }
  Message& Escaped(const char* text, size_t length, bool utf8) {
    // In pieces that never part a UTF-8 character.
    for (size_t done = 0; done < length;) {
      size_t piece = std::min(kPiece, length - done);
      for (int more = 0; more < 3 && done + piece < length &&
                         IsContinuation(text[done + piece]);
           ++more)
        ++piece;
      if (piece * kEscapedWidth > size_ - used_) WriteOut();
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
    for (size_t done = 0; done < length;) {
      const size_t piece = std::min(kPiece, length - done);
      if (piece * kEscapedWidth > size_ - used_) WriteOut();
      used_ += EscapeKoi8AsUtf8(room_ + used_, text + done, piece);
      done += piece;
    }
    return *this;
  }
  Message& Number(long n) {
    constexpr size_t kDigits = 24;
    if (kDigits > size_ - used_) WriteOut();
    used_ =
        std::to_chars(room_ + used_, room_ + used_ + kDigits, n).ptr - room_;
    return *this;
  }
  // Text within a workflow command: "%", CR and LF as "%25", "%0D" and
  // "%0A"; in a property, ":", "," and every other control byte too.
  Message& WorkflowEscaped(const char* text, size_t length, bool property) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    for (size_t i = 0; i < length; ++i) {
      if (size_ - used_ < 3) WriteOut();
      const auto c = static_cast<unsigned char>(text[i]);
      const bool escaped =
          c == '%' || c == '\r' || c == '\n' ||
          (property && (c == ':' || c == ',' || c < 0x20 || c == 0x7F));
      if (!escaped) {
        room_[used_++] = static_cast<char>(c);
        continue;
      }
      room_[used_++] = '%';
      room_[used_++] = kHex[c >> 4];
      room_[used_++] = kHex[c & 15];
    }
    return *this;
  }
  // Room for `most` bytes, written straight and then taken with Commit;
  // null where the room cannot hold that many.
  char* Reserve(size_t most) {
    if (most > size_ - used_) WriteOut();
    return most <= size_ ? room_ + used_ : nullptr;
  }
  void Commit(const char* end) { used_ = end - room_; }

  // Ends the message with a line feed; in a report it stays in the report's
  // block, else it is written out now.
  void Send() {
    Add("\n");
    if (ReportBlock::open) {
      ReportBlock::used = room_ + used_ - ReportBlock::bytes;
      return;
    }
    WriteOut();
    fflush(stderr);
  }

 private:
  // Pieces of text escaped at once: a few, whatever the room.
  static constexpr size_t kPiece = 1 << 10;

  __attribute__((noinline)) Message& AddPastTheRoom(std::string_view text) {
    WriteOut();
    if (text.size() > size_) {
      fwrite(text.data(), 1, text.size(), stderr);
      return *this;
    }
    return Add(text);
  }

  // Writes out what the room holds, and in a report the messages before
  // it, which come first; the room is then empty, and whole.
  void WriteOut();

  char own_[8 << 10];
  char* room_;
  size_t size_;
  size_t used_ = 0;
};

}  // namespace keysort

#endif  // KEYSORT_DRIVER_IO_MESSAGE_H_
