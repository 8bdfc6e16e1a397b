// Keyed lines: each line's head is held until its key is known, and the rest
// of the line streams behind it.
#include "io/keyed_lines.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "io/encoding_note.h"
#include "io/failure.h"
#include "io/input.h"
#include "mylib.h"
#include "order/byte_keys.h"
#include "order/collation.h"
#include "order/cursor_keys.h"
#include "order/key_export.h"
#include "order/text.h"
#include "order/utf8_keys.h"

namespace keysort {

namespace {

constexpr size_t kPiece = 64 << 10;
constexpr int kNumberDigits = 10;
constexpr char kHexDigits[] = "0123456789abcdef";

class KeyedLines {
 public:
  // Writes to `out` through `buffer`, of kPiece bytes.
  KeyedLines(FILE* out, char* buffer, bool utf8, const Collation& collation,
             const char* name, Step* step)
      : out_(out),
        buffer_(buffer),
        utf8_(utf8),
        collation_(collation),
        byte_keys_(collation),
        name_(name),
        step_(step) {}

  // A piece of the stream, its carriage returns dropped.
  void TakePiece(const unsigned char* p, size_t length) {
    const unsigned char* const end = p + length;
    while (p < end) {
      const auto* feed =
          static_cast<const unsigned char*>(memchr(p, '\n', end - p));
      const unsigned char* stop = feed ? feed : end;
      Take(p, stop - p);
      if (!feed) break;
      EndLine();
      p = feed + 1;
    }
  }

  // The stream has ended: a last line without its line feed ends here.
  void End() {
    if (taken_) EndLine();
    Flush();
  }

  void Flush() {
    step_->Doing(kWriteFailed, "standard output");
    Fwrite(buffer_, 1, used_, out_);
    used_ = 0;
    if (fflush(out_) != 0) throw Refusal{errno};
  }

 private:
  // Bytes of the current line: no carriage return, no line feed.
  void Take(const unsigned char* bytes, size_t length) {
    if (length == 0) return;
    taken_ = true;
    if (!head_put_) {
      const size_t into = std::min(length, kKeyHeadRoom - head_length_);
      memcpy(head_ + head_length_, bytes, into);
      head_length_ += into;
      if (head_length_ < kKeyHeadRoom) return;
      PutHead();
      bytes += into;
      length -= into;
    }
    Put(bytes, length);
  }

  void EndLine() {
    if (!head_put_) PutHead();
    Put("\n", 1);
    head_put_ = taken_ = false;
    head_length_ = 0;
  }

  // The key, the number and the head of the line: once the head is full or
  // the line has ended in it.
  void PutHead() {
    head_put_ = true;
    if (++line_ > kMaxKeyedLines) {
      step_->Doing(kInputTooLarge, name_);
      throw Refusal{0, "more than 9999999999 lines"};
    }
    head_[head_length_] = '\n';  // where a line ended in the head
    const auto room = static_cast<int32_t>(head_length_ + 1);
    unsigned char key[kMaxExportedKey];
    const int32_t length =
        utf8_ && collation_.ignores_characters
            ? ExportKey(SkippingUtf8Keys(collation_, nullptr, nullptr), head_,
                        room, key)
        : utf8_ ? ExportKey(Utf8Keys(collation_, nullptr, nullptr), head_, room,
                            key)
        : collation_.ignores_bytes
            ? ExportKey(SkippingByteKeys(collation_, nullptr, nullptr), head_,
                        room, key)
            : ExportKey(byte_keys_, head_, room, key);
    char hex[2 * kMaxExportedKey];
    for (int32_t i = 0; i < length; ++i) {
      hex[2 * i] = kHexDigits[key[i] >> 4];
      hex[2 * i + 1] = kHexDigits[key[i] & 15];
    }
    Put(hex, 2 * length);
    char number[kNumberDigits + 2];
    number[0] = number[kNumberDigits + 1] = '\t';
    long long n = line_;
    for (int d = kNumberDigits; d > 0; --d, n /= 10)
      number[d] = static_cast<char>('0' + n % 10);
    Put(number, sizeof number);
    Put(head_, head_length_);
  }

  void Put(const void* bytes, size_t length) {
    if (length > kPiece - used_) {
      Flush();
      if (length > kPiece) {
        step_->Doing(kWriteFailed, "standard output");
        Fwrite(bytes, 1, length, out_);
        return;
      }
    }
    memcpy(buffer_ + used_, bytes, length);
    used_ += length;
  }

  FILE* const out_;
  char* const buffer_;
  const bool utf8_;
  const Collation& collation_;
  const ByteKeys byte_keys_;
  const char* const name_;
  Step* const step_;
  unsigned char head_[kKeyHeadRoom + 1];
  size_t head_length_ = 0;
  bool head_put_ = false;
  bool taken_ = false;  // the current line has bytes
  long long line_ = 0;  // lines numbered so far
  size_t used_ = 0;     // bytes of buffer_ in use
};

}  // namespace

namespace {

// Reads what `in` has into buffer[0, size), at least `least` bytes unless
// it ends first; returns the bytes read. Raises Refusal for a failed read.
size_t ReadAtLeast(int in, unsigned char* buffer, size_t size, size_t least) {
  size_t got = 0;
  while (got < least) {
    const ssize_t n = ReadSome(in, buffer + got, size - got);
    if (n < 0) throw Refusal{errno};
    if (n == 0) break;
    got += static_cast<size_t>(n);
  }
  return got;
}

}  // namespace

void WriteKeyedLines(int in, FILE* out, bool utf8, const Collation& collation,
                     const char* name, Step* step, bool strict) {
  // Static, so that --keys needs no more stack than a sort.
  static unsigned char piece[kPiece];
  static char buffer[kPiece];
  KeyedLines keyed(out, buffer, utf8, collation, name, step);
  step->Doing(kCannotReadInput, name);
  // A byte-order mark is one only at the stream's very first byte, as the
  // sort reads it: the first read waits for enough bytes to tell.
  size_t got = ReadAtLeast(in, piece, sizeof piece, kByteOrderMarkLength);
  size_t skipped =
      utf8 && StartsWithByteOrderMark(piece, got) ? kByteOrderMarkLength : 0;
  EncodingStream encoding(utf8);
  auto refuse = [&](EncodingNote note) {
    step->Doing(kWrongEncoding, name);
    RefuseEncoding(note);
  };
  while (got > 0) {
    if (strict && !encoding.Take(piece + skipped, got - skipped) && utf8)
      refuse(EncodingNote::kNotUtf8);
    keyed.TakePiece(piece + skipped,
                    static_cast<size_t>(CompactCarriageReturns(
                        piece + skipped, static_cast<int64_t>(got - skipped))));
    if (got < sizeof piece) keyed.Flush();
    step->Doing(kCannotReadInput, name);
    got = ReadAtLeast(in, piece, sizeof piece, 1);
    skipped = 0;
  }
  keyed.End();
  if (strict) refuse(encoding.End());
}

}  // namespace keysort
