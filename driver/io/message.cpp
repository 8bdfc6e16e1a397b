// A message's room, and the block a report's messages gather in.
#include "io/message.h"

#include "io/messages.h"

namespace keysort {

namespace {

// Within a report of many findings, messages gather in a block of their
// own and go out a block of whole ones at a time.
bool in_report = false;
char report[kMessageBuffer];
size_t reported = 0;  // bytes of `report` that whole messages hold

void FlushReport() {
  fwrite(report, 1, reported, stderr);
  fflush(stderr);
  reported = 0;
}

}  // namespace

Message::Message()
    : room_(in_report ? report + reported : own_),
      size_(in_report ? sizeof report - reported : sizeof own_) {
  BufferStandardError();
}

void Message::Send() {
  Add("\n");
  if (in_report) {
    reported = room_ + used_ - report;
    return;
  }
  WriteOut();
  fflush(stderr);
}

void Message::WriteOut() {
  if (in_report) {
    fwrite(report, 1, room_ + used_ - report, stderr);
    reported = 0;
    room_ = report;
    size_ = sizeof report;
  } else {
    fwrite(room_, 1, used_, stderr);
  }
  used_ = 0;
}

void BeginReport() { in_report = true; }

void EndReport() {
  in_report = false;
  FlushReport();
}

}  // namespace keysort
