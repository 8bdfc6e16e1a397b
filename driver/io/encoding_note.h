// The encoding note: a hint, once a file, that a text seems to be in the
// encoding the other mode reads.
#ifndef KEYSORT_DRIVER_IO_ENCODING_NOTE_H_
#define KEYSORT_DRIVER_IO_ENCODING_NOTE_H_

#include <cstddef>
#include <cstdint>

#include "order/text_ranges.h"

namespace keysort {

enum class EncodingNote {
  kNone,
  kLooksLikeUtf8,  // in the default mode
  kNotUtf8,        // with --utf8
};

// In the default mode, kLooksLikeUtf8 when text[0, length) holds a Cyrillic
// letter in UTF-8 (U+0400 to U+045F) and nothing that UTF-8 forbids; with
// `utf8`, kNotUtf8 when it holds a byte that begins no valid sequence, which
// a true UTF-8 text never does, whatever valid sequences stand beside it (a
// KOI8-R word such as мёд holds one). Each scan stops as soon as the answer
// is known. text[length] must be a line feed.
EncodingNote NoteFor(const unsigned char* text, int64_t length, bool utf8);

// As NoteFor of text[0, length), found by a crew, a worker for each of
// `ranges`: the ranges of whole lines that the count cut the text into for
// the plan's threads, each followed by a line feed, so that no sequence
// spans two.
EncodingNote NoteOnCrew(const unsigned char* text, int64_t length,
                        const TextRanges& ranges, bool utf8);

// Writes the note NoteFor finds, if any, to standard error for the input
// called `name`.
void ReportEncodingNote(const char* name, const unsigned char* text,
                        int64_t length, bool utf8);

// Writes `note`, if any, to standard error for the input called `name`.
void ReportNote(const char* name, EncodingNote note);

// With --encoding=strict: raises the Refusal that `note` makes a failure,
// saying which mode reads the text; nothing for kNone.
void RefuseEncoding(EncodingNote note);

// The note of a text that streams past in pieces of any size, for the
// roads that write as they read: with --utf8, Take is false from the first
// byte that makes the text invalid UTF-8; the 8-bit mode's note needs the
// whole text, and comes at End.
class EncodingStream {
 public:
  explicit EncodingStream(bool utf8) : utf8_(utf8) {}
  // Adds `length` bytes; false once the text holds what UTF-8 forbids.
  bool Take(const unsigned char* bytes, size_t length);
  // The note of the whole text, once it has ended.
  EncodingNote End() const;

 private:
  bool utf8_;
  bool forbidden_ = false, cyrillic_ = false;
  int need_ = 0;                            // continuation bytes to come
  unsigned char low_ = 0x80, high_ = 0xBF;  // the next one's range
  unsigned char lead_ = 0;                  // the sequence's first byte
};

// The note of a text read in parts, each part's scan joined: as NoteFor
// finds it of the whole, where no UTF-8 sequence spans two parts.
class EncodingNotes {
 public:
  explicit EncodingNotes(bool utf8) : utf8_(utf8) {}
  // Adds text[0, length); text[length] must be a line feed.
  void Add(const unsigned char* text, int64_t length);
  EncodingNote Note() const;

 private:
  bool utf8_;
  bool forbidden_ = false, cyrillic_ = false;
};

}  // namespace keysort

#endif  // KEYSORT_DRIVER_IO_ENCODING_NOTE_H_
