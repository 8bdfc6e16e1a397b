// The encoding note: a hint, once a file, that a text seems to be in the
// encoding the other mode reads.
#ifndef KEYSORT_DRIVER_IO_ENCODING_NOTE_H_
#define KEYSORT_DRIVER_IO_ENCODING_NOTE_H_

#include <cstdint>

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

// Writes the note NoteFor finds, if any, to standard error for the input
// called `name`.
void ReportEncodingNote(const char* name, const unsigned char* text,
                        int64_t length, bool utf8);

// Writes `note`, if any, to standard error for the input called `name`.
void ReportNote(const char* name, EncodingNote note);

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
