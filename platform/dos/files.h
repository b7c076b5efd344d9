// DOS file services. Names are matched without regard to case in the current
// directory; a created file takes the name as the program spells it. Names never
// contain a path: nothing outside the current directory is touched. Each service
// returns 0 or the DOS error number.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/dos/errors.h"

namespace platform::dos {

enum class OpenMode { read, write, readWrite };

struct File {
    int fd = -1;
    std::string name;  // as the program spelled it
    bool textMode = false;
    bool eof = false;         // text files: the end has been reached
    std::string pending;      // text files: bytes read ahead
    bool diskFull = false;    // the last write stopped short for want of space
    bool cutAtClose = false;  // written over in place: cut to the written length at close
};

// The name as it stands in the current directory (case-insensitive match), or the
// name as given when no file matches; empty for a name that holds a path.
std::string resolveName(const std::string& name);
// A regular file (or a link to one) stands under the name.
bool fileExists(const std::string& name);
// What stands under the name itself (a link is not followed).
enum class EntryKind { none, file, link, directory, other };
EntryKind entryKind(const std::string& name);
// Anything at all (a file, a directory, a link, a FIFO) stands under the name.
bool nameTaken(const std::string& name);

// Reading follows a link; writing (OpenMode::write, readWrite) refuses one.
int openFile(File& f, const std::string& name, OpenMode mode);
// Creates the file, or empties an existing regular file in place; a link under the
// name is replaced by a new regular file. With overwrite, an existing file is written
// over from its start instead and cut to the length written when it is closed: a
// file rewritten again and again (the viewer's files, once an engagement) is never
// emptied, which would make the file system write it back before its next change.
enum class CreateMode { empty, overwrite };
int createFile(File& f, const std::string& name, CreateMode mode = CreateMode::empty);
// Reads up to n bytes; got tells how many came.
int readFile(File& f, void* buffer, size_t n, size_t& got);
// A write that stops short (put < n) is kWriteError; diskFull tells whether the
// disk (or the file size limit) was full.
int writeFile(File& f, const void* buffer, size_t n, size_t& put);
int closeFile(File& f);
// Removes a file or a link (never the link's target); a directory is kAccessDenied.
int deleteFile(const std::string& name);
// Renaming onto an existing name fails with kAccessDenied and changes nothing.
int renameFile(const std::string& from, const std::string& to);
// Flushes a file's data to the disk (so a replacement can be put in place safely).
int syncFile(File& f);
// Puts a regular file in place of another in one step (a link or nothing under the
// target is replaced too; a directory or the like is kAccessDenied). Not a DOS
// service: the program's own lists use it, so a reader sees the old or the new.
int replaceFile(const std::string& from, const std::string& to);

// What identifies a file's contents as written: its size and modification time.
struct FileStamp {
    int64_t size = -1;  // -1: no regular file under the name
    int64_t mtimeNs = 0;
    bool operator==(const FileStamp&) const = default;
};
FileStamp stampOf(const std::string& name);

// Takes an exclusive lock on the lock file (made when missing, never a link) and
// writes holderText into it; it is held until releaseLock or the process's end.
// False when another process holds it: heldBy is then what that holder wrote
// (error is the DOS error when the lock file cannot be had at all). A lock whose
// holder died is free again, and taken over.
bool holdLock(const std::string& name, const std::string& holderText, std::string& heldBy,
              int& error);
// Removes the lock file and lets the lock go.
void releaseLock();

}  // namespace platform::dos
