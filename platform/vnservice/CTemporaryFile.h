// CTemporaryFile: a file written under a temporary name beside the file it is to become,
// NAME.reelfs-XXXXXX, so that a file of that name stays as it was until the new one is whole. Commit gives
// it its name; destroyed before that, it removes the file. A process that a signal is about to end removes
// every such file still uncommitted with RemoveAll, from its handler: the names are kept in a fixed table
// that a handler can walk on any thread. One thread uses an object at a time; different objects may be
// used on different threads.
#pragma once

#include <string>

class CTemporaryFile
{
public:
    // As many as a process may have at once.
    static constexpr int MaxOpen = 8;

    CTemporaryFile() = default;
    CTemporaryFile(const CTemporaryFile&) = delete;
    CTemporaryFile& operator=(const CTemporaryFile&) = delete;
    ~CTemporaryFile();

    // Creates the file beside `path`, with the permissions of any file made there, and removes one it
    // held before. Its descriptor, opened for reading and writing and closed on exec, which the caller
    // closes; -1 with errno set when it cannot be made (EMFILE when MaxOpen are held already).
    int Create(const std::string& path);
    // The temporary name; empty when none is held.
    const std::string& GetPath() const { return Path; }
    // Renames the file to the path it was made beside, replacing any file there; false with errno set
    // when it cannot, and then the file is still held. No signal is handled on the calling thread from
    // just before the rename until the file has its name and the commit listener has been told: one that
    // comes meanwhile is handled after, and finds the file in place.
    bool Commit();

    // Called on the committing thread, with every signal blocked, once a file has taken its name: a
    // handler that runs after can tell that the process's result is in place. Async-signal-safe calls
    // only. Set once, before any file is committed; none when null.
    static void SetCommitListener(void (*listener)());
    // Test seam: the call that renames, ::rename unless set, which a test replaces to act while it runs.
    static void SetRenameCall(int (*rename)(const char* from, const char* to));

    // Removes every file of the process that is created and not yet committed or removed. Only calls that
    // are safe in a signal handler, for a handler that goes on to end the process: what it removes stays
    // held by its object, which can no longer give it a name.
    static void RemoveAll();

private:
    void Discard();
    void Release();

    std::string Target;
    std::string Path;
    int Slot = -1;
};
