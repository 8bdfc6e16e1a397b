// The run's messages on standard error, one line each.
//
// File names and lines are user data, written escaped as escape.h says.
#ifndef KEYSORT_DRIVER_IO_MESSAGES_H_
#define KEYSORT_DRIVER_IO_MESSAGES_H_

#include <cstddef>
#include <cstdio>

namespace keysort {

// Gives standard error a buffer of its own, so that each message reaches it
// in one write; call before anything is written there. Messages call it
// themselves where it was not.
void BufferStandardError();

// Between the two, a report of many findings: their lines go out a buffer
// of whole lines at a time, not one write each.
void BeginReport();
void EndReport();

// The reason a message gives for a library failure code raised with
// `error` in errno.
const char* ReasonFor(char code, int error);

// "keysort: WHAT: PATH: REASON", PATH escaped; unless `left` is null, then
// "; left LEFT", LEFT escaped: a file the failure left behind.
void ReportFailure(const char* what, const char* path, const char* reason,
                   bool utf8, const char* left = nullptr);

// "keysort: TEXT" then NAME escaped, then REST and a line feed, in one write.
// REST may hold a second line.
void ReportLine(const char* text, const char* name, const char* rest,
                bool utf8 = false);

// From now on, each finding below on a file's line is written as a GitHub
// Actions workflow command,
//   ::error file=NAME,line=LINE,title=keysort::KIND: TEXT ...
// where what a finding says after "NAME:LINE: " follows the last "::", with
// "%", CR and LF written "%25", "%0D" and "%0A", and NAME is written as it
// is but for those, ":" and "," ("%3A", "%2C") and any other control byte
// ("%XX"). The counts and notes stay lines of text.
void WriteFindingsAsAnnotations();

// "keysort: NAME:LINE: disorder: TEXT", NAME and TEXT escaped, TEXT cut to
// its first kDisorderShown bytes and then marked "..."; with `utf8` cut
// before a character that would not fit whole. Where the locale's
// character set is UTF-8, a KOI8-R TEXT is shown in UTF-8; NAME never is.
constexpr size_t kDisorderShown = 200;
void ReportDisorder(const char* name, long line, const char* text,
                    size_t length, bool utf8);

// "keysort: NAME:LINE: misplaced: TEXT (belongs after line AFTER)", or
// "(belongs first)" where AFTER is 0; TEXT as ReportDisorder shows it.
void ReportMisplaced(const char* name, long line, const char* text,
                     size_t length, bool utf8, long after);

// "keysort: NAME:LINE: duplicate key: TEXT (same as line FIRST)", TEXT as
// ReportDisorder shows it.
void ReportDuplicate(const char* name, long line, const char* text,
                     size_t length, bool utf8, long first);

// "keysort: NAME: MOVED of LINES lines out of place", then where
// `duplicates` is not negative ", DUPLICATES duplicate keys".
void ReportMisplacedCount(const char* name, long moved, long lines,
                          long duplicates = -1);

// "keysort: invalid alphabet: PATH:LINE: REASON", PATH escaped as `utf8`
// says, REASON as the UTF-8 it is.
void ReportInvalidAlphabet(const char* path, int line, const char* reason,
                           bool utf8);

// "keysort: note: NAME: DROPPED lines dropped with a duplicate key", NAME
// escaped, unless none were.
void ReportDropped(const char* name, long dropped, bool utf8);

// The notes on a file sorted in place once it is replaced: where its folder
// could not be synced (`sync_error`, unless 0), and where it had other
// links, which keep the old text.
void ReportReplaced(const char* name, int sync_error, unsigned long links);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_IO_MESSAGES_H_
