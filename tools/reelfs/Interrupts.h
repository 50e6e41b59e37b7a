// How reelfs ends when it is asked to stop: on SIGINT, SIGTERM or SIGHUP it removes the files it was
// writing under a temporary name, says on standard error that it was interrupted, and ends by the signal
// itself, so that the shell or a script that started it sees what ended it (128 plus the signal's number
// as the shell's status, and a script stops on a Ctrl-C) and what it held in its database is rolled back as
// after kill -9. A command that writes a file gives it its name as its last step: a signal that comes
// once the rename has begun is handled when the file has its name, and then, as after it, the command
// says that the signal came once its result was in place and ends as it would, with success (a standard
// error that nothing reads any more loses the line, and from then on raises no SIGPIPE). A signal
// that the process was started with ignored (nohup, a background job) stays ignored. A write past the
// file-size limit fails as any failed write does, rather than ending the process by SIGXFSZ.
#pragma once

namespace reelfs
{
// Sets this up for the process; once, on the thread that runs the commands, before any other starts.
void HandleInterrupts();
} // namespace reelfs
