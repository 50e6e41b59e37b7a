// A child process that holds the write lock of a home database under a name, as a command of reelfs
// does while it stores what it found, until the test lets it go: at work, its note refreshed ten times a
// second as a command's is while its work moves on, or idle, as a command blocked on a full pipe. The
// child is forked from the test: make it while this process has the database closed, so that the child
// inherits no open connection.
#pragma once

#include "vnservice/CDatabase.h"

#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

class LockHolder
{
public:
    enum Activity
    {
        Idle,
        AtWork,
    };

    LockHolder(const std::string& database, const std::string& name, Activity activity = Idle)
    {
        // Closed on exec: a program the test runs meanwhile must not keep the child from its end.
        int ready[2], go[2];
        if (::pipe2(ready, O_CLOEXEC) != 0 || ::pipe2(go, O_CLOEXEC) != 0)
            return;
        Pid = ::fork();
        if (Pid == 0)
        {
            ::close(ready[0]);
            ::close(go[1]);
            CDatabase held;
            held.SetHolderName(name);
            // A tenth of the busy timeout apart, its note's refreshes.
            held.SetBusyTimeout(1000);
            const char taken = held.Open(database).IsSuccess() && held.Begin().IsSuccess();
            // The end of the pipe, when the test lets go, ends the wait.
            pollfd end = {go[0], POLLIN, 0};
            if (::write(ready[1], &taken, 1) == 1)
                while (::poll(&end, 1, activity == AtWork ? 20 : -1) <= 0)
                    held.NoteProgress();
            held.Rollback();
            ::_exit(0);
        }
        ::close(ready[1]);
        ::close(go[0]);
        Go = go[1];
        char taken = 0;
        Held = Pid > 0 && ::read(ready[0], &taken, 1) == 1 && taken;
        ::close(ready[0]);
    }
    ~LockHolder() { LetGo(); }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;

    // Ends the child, stopped or not, which lets the lock go as it ends.
    void LetGo()
    {
        if (Go < 0)
            return;
        ::kill(Pid, SIGCONT);
        ::close(Go);
        Go = -1;
        ::waitpid(Pid, nullptr, 0);
    }

    pid_t Pid = -1;
    // Whether the child took the lock.
    bool Held = false;

private:
    int Go = -1;
};
