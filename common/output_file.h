#pragma once

#include "common/partial_name.h"

#include "common/file_descriptor.h"
#include "common/file_identity.h"

#include <cstddef>
#include <string>

namespace tandemreel {

/// Writes all of it into a file the run writes: where a FIFO's descriptor, which does not block,
/// takes no more, it waits, giving up half a second after a stop signal or the run's end. The
/// bytes written, or -errno (EAGAIN: given up).
long long writeWaiting(int fd, const void* data, std::size_t size);

/// A file the run writes (the recording, the figures), as the program keeps watch on it while it
/// is filled.
struct OutputFile {
    std::string path;           // as the command line names it
    FileDescriptor fd;          // ours: the writer writes into it, the check reads it back
    std::string created;        // the file the program made for it, if it made one
    std::string replaces;       // the file there, which the finished recording replaces; "" in place
    FileIdentity existing;      // that file's
    bool regular = false;       // space is kept ahead only of a regular file, and only it is checked
    long long reservedEnd = 0;  // the file is allocated up to here
    bool allocates = true;      // false where the file system cannot allocate ahead: free space is watched
    long long sizeLimit = -1;   // the process's limit on a file's size (ulimit -f), or none
    FileDescriptor opens;       // told of every opening of the file there and the one written
    int watches[2] = {-1, -1};  // its watches on them
};

/// Opens the path for writing without changing a byte of what is there. A new file is written in
/// place (through a link to a file that is not there, where it points). A file that is there (the
/// one a link names) is left as it is: what is written goes to a new file beside it, which
/// replaces it once finished; where none can be made beside it, the file is written in place,
/// emptied only once the writer starts. A FIFO is opened once something reads it (a stop ends
/// the wait). Why it could not, or "".
std::string openOutputFile(const std::string& path, OutputFile& out);


/// Puts the finished file in the place of the file it replaces, in one step; false (the partial
/// file left under its own name) when it cannot.
bool replaceWithWritten(OutputFile& out);

/// Closes the file, and removes it where the program made it: no empty file, and no partial
/// one, is left behind.
void discardOutputFile(OutputFile& out);

/// Whether the file written is still the one at the name it was made under: another program may
/// have put its own there, or removed it with its folder.
bool stillWhereMade(const OutputFile& out);

/// Whether the output is a file the program reads, whatever names or URLs it was opened by. Where
/// that cannot be told, why (and false); else "".
bool isOneOfTheInputs(const OutputFile& out, std::string& untold);

/// From now on, notes every opening of the file there and of the file written, by anyone.
void watchForOpens(OutputFile& out);

/// Whether either was opened since this was last asked.
bool openedSinceAsked(OutputFile& out);

/// Notes no more openings. The watches go at once; their descriptor is left for the caller to
/// close a little later, when the kernel has let them go and closing it no longer waits for that.
void stopWatchingForOpens(OutputFile& out);

/// Keeps headroom bytes allocated ahead of the file's end, so that a file system that fills up
/// stops the writing while its file can still be finished. False when it can't.
bool keepSpaceAhead(OutputFile& out, long long headroom);

/// Gives back the space kept ahead of the file; the descriptor stays for the check.
void giveBackSpaceAhead(OutputFile& out);

}  // namespace tandemreel
