#include "vnservice/CTemporaryFile.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
constexpr char Suffix[] = ".reelfs-XXXXXX";

// A slot's life: Free; Claimed while its owner makes the file and writes the name (every signal blocked
// on the owner's thread); Live while the file may be there; Removing once a handler took it.
enum SlotState : int
{
    Free,
    Claimed,
    Live,
    Removing,
};

struct CSlot
{
    std::atomic<int> State{Free};
    char Name[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free, "a signal handler reads the states");

CSlot Slots[CTemporaryFile::MaxOpen];

void (*CommitListener)() = nullptr;
int (*RenameCall)(const char*, const char*) = &::rename;
} // namespace

void CTemporaryFile::SetCommitListener(void (*listener)())
{
    CommitListener = listener;
}

void CTemporaryFile::SetRenameCall(int (*rename)(const char* from, const char* to))
{
    RenameCall = rename ? rename : &::rename;
}

CTemporaryFile::~CTemporaryFile()
{
    Discard();
}

void CTemporaryFile::Discard()
{
    if (Slot < 0)
        return;
    // Removed before the slot is let go: a handler that runs in between removes nothing more.
    ::unlink(Path.c_str());
    Release();
}

int CTemporaryFile::Create(const std::string& path)
{
    Discard();
    if (path.size() + sizeof Suffix > PATH_MAX)
    {
        errno = ENAMETOOLONG;
        return -1;
    }
    // No handler runs on this thread from the claim until the name is in the table or the slot is free
    // again: one would wait for ever for the slot to leave Claimed. A handler on another thread waits for
    // it.
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    int slot = 0;
    for (int expected = Free; slot < MaxOpen; ++slot, expected = Free)
        if (Slots[slot].State.compare_exchange_strong(expected, Claimed))
            break;
    if (slot == MaxOpen)
    {
        pthread_sigmask(SIG_SETMASK, &saved, nullptr);
        errno = EMFILE;
        return -1;
    }
    char* name = Slots[slot].Name;
    std::memcpy(name, path.data(), path.size());
    std::memcpy(name + path.size(), Suffix, sizeof Suffix);
    const int descriptor = ::mkostemp(name, O_CLOEXEC);
    const int error = errno;
    Slots[slot].State.store(descriptor >= 0 ? Live : Free);
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    if (descriptor < 0)
    {
        errno = error;
        return -1;
    }
    Slot = slot;
    Target = path;
    Path = name;
    // The file gets the permissions of any file made here, not those of a temporary one.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(descriptor, 0666 & ~mask);
    return descriptor;
}

bool CTemporaryFile::Commit()
{
    if (Slot < 0)
    {
        errno = ENOENT;
        return false;
    }
    // A signal that comes as the file takes its name (a rename over a large file takes a while) is
    // handled once it has it and the listener knows: a handler never sees a result in place and the
    // process not told so.
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    // Renamed before the slot is let go: a handler on another thread that runs in between finds the name
    // gone.
    const bool renamed = RenameCall(Path.c_str(), Target.c_str()) == 0;
    const int error = errno;
    if (renamed)
    {
        if (CommitListener)
            CommitListener();
        Release();
    }
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    errno = error;
    return renamed;
}

void CTemporaryFile::Release()
{
    // A slot that a handler took stays its: the process is ending.
    int expected = Live;
    Slots[Slot].State.compare_exchange_strong(expected, Free);
    Slot = -1;
    Path.clear();
    Target.clear();
}

void CTemporaryFile::RemoveAll()
{
    for (CSlot& slot : Slots)
    {
        int state = slot.State.load();
        // Another thread is writing a name in; it does so with no signal to stop it, and soon.
        while (state == Claimed)
            state = slot.State.load();
        if (state == Live && slot.State.compare_exchange_strong(state, Removing))
            ::unlink(slot.Name);
    }
}
