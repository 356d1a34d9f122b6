// What velmorn and velmorn-view both do with files on POSIX: write every
// byte of a buffer, read as far as the end, and know a file by its identity, whatever name or
// descriptor leads to it.
#pragma once

#include <sys/types.h>

#include <cstddef>

#include "state/io_ports.h"

namespace velmorn {

// Writes all of `length` bytes, retrying short and interrupted writes.
// Returns 0, or the errno of the write that failed (EIO for one that wrote
// nothing).
int write_fully(int fd, const void* bytes, std::size_t length);

// Reads up to `length` bytes, retrying short and interrupted reads, until
// the end of the file; `delivered` is set to the bytes that arrived. Returns
// 0, or the errno of the read that failed, which is no end of file.
int read_fully(int fd, void* bytes, std::size_t length, std::size_t& delivered);

// Standard error, unbuffered: each text is written in full at once.
class stderr_text final : public text_sink {
public:
    void write_text(const char* text, std::size_t length) override;
};

// A file as the file system knows it: two names or descriptors lead to the
// same file exactly when both its device and its inode agree.
struct file_identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const file_identity&) const = default;
};

// Each fills `identity` and returns 0, or returns the errno of the stat
// that failed and leaves `identity` as it was.
// The file open as `fd`:
int identity_of(int fd, file_identity& identity);
// The file `path` leads to, through any symlinks:
int identity_of(const char* path, file_identity& identity);
// The directory entry `path` names itself, a symlink and not its target:
int identity_of_entry(const char* path, file_identity& identity);

}  // namespace velmorn
