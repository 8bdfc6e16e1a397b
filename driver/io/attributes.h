// What a file carries beside its bytes and its mode: extended attributes,
// its ACL among them.
//
// A file sorted in place is a new file under the old name, so the old one's
// attributes are copied onto it before the rename: every user.* attribute
// and the ACL, which must be kept, and the others (security.*, trusted.*)
// where the kernel lets the caller set them.
#ifndef KEYSORT_DRIVER_IO_ATTRIBUTES_H_
#define KEYSORT_DRIVER_IO_ATTRIBUTES_H_

#include <sys/types.h>

namespace keysort {

// Gives the open file `to` the extended attributes of the open file `from`,
// and takes from it those that `from` lacks and it was given on creation
// (an ACL from its folder's default). A file system without attributes is
// one where no file has any. Raises Refusal with the error of the first
// attribute that must be kept and cannot be.
void CopyAttributes(int from, int to);

// The permission bits `mode` of the open file `fd` as a new file may take
// them: where the file has an ACL, its mode's group bits are the ACL's
// mask, which bounds named users and groups as well, so the owning group
// gets no more than its own entry grants.
mode_t BitsForOwningGroup(int fd, mode_t mode);

}  // namespace keysort

#endif  // KEYSORT_DRIVER_IO_ATTRIBUTES_H_
