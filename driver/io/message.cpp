// A message's way out, and the block a report's messages gather in.
#include "io/message.h"

#include "io/messages.h"

namespace keysort {

bool ReportBlock::open = false;
char ReportBlock::bytes[kMessageBuffer];
size_t ReportBlock::used = 0;

void Message::WriteOut() {
  if (ReportBlock::open) {
    fwrite(ReportBlock::bytes, 1, room_ + used_ - ReportBlock::bytes, stderr);
    ReportBlock::used = 0;
    room_ = ReportBlock::bytes;
    size_ = sizeof ReportBlock::bytes;
  } else {
    fwrite(room_, 1, used_, stderr);
  }
  used_ = 0;
}

void BeginReport() { ReportBlock::open = true; }

void EndReport() {
  ReportBlock::open = false;
  fwrite(ReportBlock::bytes, 1, ReportBlock::used, stderr);
  fflush(stderr);
  ReportBlock::used = 0;
}

}  // namespace keysort
