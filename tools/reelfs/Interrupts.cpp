#include "Interrupts.h"

#include "vnservice/CTemporaryFile.h"

#include <atomic>
#include <csignal>
#include <pthread.h>
#include <unistd.h>

namespace reelfs
{
namespace
{
struct CInterrupt
{
    int Signal;
    const char* Line;
    // Said when the command's result is in place already.
    const char* TooLate;
};

// Written out whole: a handler can only write what was made before.
const CInterrupt Interrupts[] = {
    {SIGINT, "reelfs: interrupted by SIGINT\n",
     "reelfs: SIGINT came once the result was in place, whole: the command has succeeded\n"},
    {SIGTERM, "reelfs: interrupted by SIGTERM\n",
     "reelfs: SIGTERM came once the result was in place, whole: the command has succeeded\n"},
    {SIGHUP, "reelfs: interrupted by SIGHUP\n",
     "reelfs: SIGHUP came once the result was in place, whole: the command has succeeded\n"},
};

// The thread that runs the commands: what it writes and commits stops when it takes the signal, and
// only then may the files be removed and the process end.
pthread_t MainThread;
// Standard error is a terminal, where a status line or the ^C echoed is to be cleared first.
bool ClearLine = false;
// The command's file has taken its name: the command has done what it was to do.
std::atomic<bool> ResultInPlace{false};
static_assert(std::atomic<bool>::is_always_lock_free, "a signal handler reads it");

void Write(const char* text)
{
    std::size_t size = 0;
    while (text[size])
        ++size;
    while (size > 0)
    {
        const ssize_t done = ::write(STDERR_FILENO, text, size);
        if (done <= 0)
            return;
        text += done;
        size -= static_cast<std::size_t>(done);
    }
}

void OnInterrupt(int signal)
{
    if (!pthread_equal(pthread_self(), MainThread))
    {
        pthread_kill(MainThread, signal);
        return;
    }
    // What is done cannot be stopped: the command goes on to its end, which is near, and succeeds.
    const bool tooLate = ResultInPlace.load();
    if (!tooLate)
        CTemporaryFile::RemoveAll();
    else
    {
        // Nor does a closed standard error stop it: the line is lost, the command's result is not.
        struct sigaction ignore = {};
        ignore.sa_handler = SIG_IGN;
        ::sigaction(SIGPIPE, &ignore, nullptr);
    }
    if (ClearLine)
        Write("\r\033[K");
    for (const CInterrupt& interrupt : Interrupts)
        if (interrupt.Signal == signal)
            Write(tooLate ? interrupt.TooLate : interrupt.Line);
    if (tooLate)
        return;
    // Ended by the signal itself: its default action, taken as soon as it is unblocked.
    struct sigaction action = {};
    action.sa_handler = SIG_DFL;
    ::sigaction(signal, &action, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, signal);
    ::raise(signal);
    pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
}
} // namespace

void HandleInterrupts()
{
    MainThread = pthread_self();
    ClearLine = ::isatty(STDERR_FILENO) == 1;
    ResultInPlace = false;
    // A command's file takes its name as its last step: from then on the command has succeeded.
    CTemporaryFile::SetCommitListener([] { ResultInPlace = true; });
    struct sigaction action = {};
    action.sa_handler = &OnInterrupt;
    // A thread that hands the signal on to the main thread goes on as if it had not been reached.
    action.sa_flags = SA_RESTART;
    // None of the others, nor SIGPIPE from a closed standard error, cuts the handler short.
    sigemptyset(&action.sa_mask);
    for (const CInterrupt& interrupt : Interrupts)
        sigaddset(&action.sa_mask, interrupt.Signal);
    sigaddset(&action.sa_mask, SIGPIPE);
    for (const CInterrupt& interrupt : Interrupts)
    {
        struct sigaction before = {};
        if (::sigaction(interrupt.Signal, nullptr, &before) == 0 && before.sa_handler != SIG_IGN)
            ::sigaction(interrupt.Signal, &action, nullptr);
    }
    std::signal(SIGXFSZ, SIG_IGN);
}
} // namespace reelfs
