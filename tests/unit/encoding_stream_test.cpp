// The streaming encoding check against the whole text's note: the same
// answer wherever the pieces are cut, a sequence split across them
// included, in both modes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/encoding_note.h"

using namespace keysort;

namespace {

// The note of the whole text, as the roads that hold it find it.
EncodingNote WholeNote(const std::string& text, bool utf8) {
  const std::string ended = text + "\n";
  return NoteFor(reinterpret_cast<const unsigned char*>(ended.data()),
                 static_cast<int64_t>(text.size()), utf8);
}

// The note of `text` streamed in pieces cut at `cuts`.
EncodingNote StreamedNote(const std::string& text, bool utf8,
                          const std::vector<size_t>& cuts, bool* stopped) {
  EncodingStream stream(utf8);
  *stopped = false;
  size_t from = 0;
  for (size_t cut : cuts) {
    if (!stream.Take(reinterpret_cast<const unsigned char*>(text.data()) + from,
                     cut - from))
      *stopped = true;
    from = cut;
  }
  return stream.End();
}

TEST(EncodingStreamTest, EveryCutGivesTheWholeTextsNote) {
  const struct {
    const char* name;
    std::string text;
  } cases[] = {
      {"ASCII", "abc=1\nd\n"},
      {"Cyrillic in UTF-8", "\xd0\xb0\xd1\x8f=1\n\xd1\x91\n"},
      {"KOI8-R", "\xd1=1\n\xc1=2\n"},
      {"UTF-8 then a KOI8-R byte", "\xd0\xb0=1\n\xc1\n"},
      {"a sequence cut by the end", "\xd0\xb0\xd0"},
      {"a sequence cut by a line feed", "\xd0\n\xb0"},
      {"three and four bytes", "\xe2\x80\x99\xf0\x9f\x98\x80"},
      {"an overlong form", "\xc0\xaf"},
      {"an overlong three-byte form", "\xe0\x80\xaf"},
      {"a surrogate", "\xed\xa0\x80"},
      {"past U+10FFFF", "\xf4\x90\x80\x80"},
      {"the last of each range", "\xdf\xbf\xef\xbf\xbf\xf4\x8f\xbf\xbf"},
      {"U+0460, past the Cyrillic the note looks for", "\xd1\xa0"},
      {"a byte-order mark",
       "\xef\xbb\xbf"
       "a"},
  };
  for (const auto& c : cases) {
    for (bool utf8 : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (utf8 ? ", --utf8" : ""));
      const EncodingNote whole = WholeNote(c.text, utf8);
      // In one piece, cut once anywhere, and a byte at a time.
      std::vector<std::vector<size_t>> cuttings = {{c.text.size()}};
      for (size_t at = 0; at <= c.text.size(); ++at)
        cuttings.push_back({at, c.text.size()});
      std::vector<size_t> bytes;
      for (size_t at = 1; at <= c.text.size(); ++at) bytes.push_back(at);
      cuttings.push_back(bytes);
      for (const auto& cuts : cuttings) {
        bool stopped = false;
        EXPECT_EQ(StreamedNote(c.text, utf8, cuts, &stopped), whole);
        // Take says no only where the text holds what UTF-8 forbids.
        if (utf8 && stopped) {
          EXPECT_EQ(whole, EncodingNote::kNotUtf8);
        }
      }
    }
  }
}

}  // namespace
