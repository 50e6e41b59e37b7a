// The host's state database: one SQLite file in the host's home folder holding volume sets, volumes,
// file-system settings and every catalogue. One connection serves the process; Lock() hands out the
// connection's recursive lock, which callers hold across a statement's steps or a transaction. Other
// processes share the file. A transaction that holds the write lock names its process in a note beside
// the file (CWriteLockNote), which it refreshes as its work moves on (NoteProgress). A statement or
// transaction that finds the file locked waits for as long as the note names a process that runs and
// refreshes it, however long its work takes; a holder it cannot see at work it waits for up to the busy
// timeout, then fails saying that another command holds it, and which when the note tells.
#pragma once

#include "vnservice/CStatus.h"
#include "vnservice/CWriteLockNote.h"
#include "win/CriticalSection.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class CDatabase
{
public:
    class CStatement
    {
    public:
        CStatement() = default;
        CStatement(CStatement&& other) noexcept;
        CStatement& operator=(CStatement&& other) noexcept;
        ~CStatement();

        CStatement& Bind(int index, std::int64_t value);
        CStatement& Bind(int index, std::string_view text);
        CStatement& BindBlob(int index, const void* data, std::size_t size);
        // Binds the bytes where they are, without a copy: they must stay as they are until the statement
        // is reset or goes.
        CStatement& BindBlobInPlace(int index, const void* data, std::size_t size);
        // True while a row is there; a failure ends the rows and is kept in LastStatus.
        bool Step();
        void Reset();
        std::int64_t ColumnInt(int column) const;
        std::string ColumnText(int column) const;
        // The blob's bytes stay valid until the next Step or Reset.
        const unsigned char* ColumnBlob(int column, std::size_t& size) const;
        bool ColumnIsNull(int column) const;
        const CStatus& LastStatus() const { return Status; }

    private:
        friend class CDatabase;
        CStatement(CDatabase* database, sqlite3_stmt* statement) : Database(database), Statement(statement) {}
        CDatabase* Database = nullptr;
        sqlite3_stmt* Statement = nullptr;
        CStatus Status;
    };

    // Where a wait for another process's write lock stands.
    struct CWait
    {
        std::chrono::milliseconds Waited{0};
        // The holder as the note describes it ("reelfs scan, process 4242"); empty when unknown.
        std::string Holder;
        // The wait is over: the lock was had, or the statement gave up.
        bool Ended = false;
    };
    using WaitListener = std::function<void(const CWait&)>;

    CDatabase() = default;
    CDatabase(const CDatabase&) = delete;
    CDatabase& operator=(const CDatabase&) = delete;
    ~CDatabase();

    CStatus Open(const std::string& path);
    bool IsOpen() const { return Handle != nullptr; }
    const std::string& GetPath() const { return Path; }

    CStatus Execute(std::string_view sql);
    CStatus Prepare(std::string_view sql, CStatement& out);

    // Nested transactions: the outermost Begin starts one, with the write lock taken at once, and its
    // Commit makes everything durable; inner levels are save points. Rollback undoes the innermost level.
    CStatus Begin();
    CStatus Commit();
    CStatus Rollback();
    int TransactionDepth() const { return Depth; }

    // Runs `work`, which makes what the database lacks and only reads what it holds (tables, their
    // upgrades, first settings), first in a transaction that only reads and refuses every write: where
    // the database holds it all, `work` waits for no other process's write lock. Where `work` fails
    // there (something must be made, or a read failed), that transaction ends and `work` runs again in
    // one begun with the write lock, in which it looks again: another process may have made it meanwhile.
    // Called outside any transaction.
    CStatus Settle(const std::function<CStatus()>& work);
    // Runs `work`, whose reads then all see one state of the database, however many statements they take
    // and whatever other processes commit meanwhile: in a transaction that only reads and refuses every
    // write. A reader waits for no writer. The connection's lock is held throughout. Called outside any
    // transaction.
    CStatus ReadAsOne(const std::function<CStatus()>& work);

    CSyncObject* Lock() { return &Mutex; }
    std::int64_t LastInsertRowId() const;

    // Test seam: the next `skip` commits succeed and the one after fails.
    void FailCommitAfter(int skip) { CommitFault = skip; }
    // How long a statement waits for a lock whose holder cannot be seen at work: no note names it, it
    // is stopped, or it has not refreshed its note for that long (blocked on a full pipe, a paused
    // terminal, a hung mount). A holder's own busy timeout sets how often it refreshes its note.
    void SetBusyTimeout(int milliseconds);
    // Tells the commands that wait for the write lock, which this process holds, that its work moves on:
    // the note is refreshed, at most every tenth of the busy timeout (a second), so that a waiter with the
    // same timeout sees it refreshed some ten times before it would give up. Called by the thread that
    // holds the lock wherever its work makes progress (each item of a walk, each page stored), it costs
    // a read of the clock; outside a transaction it does nothing.
    void NoteProgress();
    // How often NoteProgress refreshes the note at most: work that waits with the lock held (for a thread
    // of its own, say) wakes as often to tell the waiting commands that it is at work.
    std::chrono::milliseconds ProgressInterval() const;
    // What the note names this process as, while it holds the write lock ("reelfs scan"); without a
    // name it writes no note.
    void SetHolderName(std::string name) { Note.SetName(std::move(name)); }
    // Told of a wait for another process's lock a quarter of a second into it, and then about as often,
    // and once more when it ends. Called with the connection's lock held: it must not use the database.
    void SetWaitListener(WaitListener listener) { Listener = std::move(listener); }

    CStatus Failure(int line, std::string_view what) const;

private:
    CStatus SwitchToWriteAheadLog();
    // SQLite's busy handler: nonzero to try again after a pause, 0 to give up.
    static int OnBusy(void* database, int count);
    int Wait(int count);
    // Ends the wait that the last call made, for the listener.
    void EndWait();
    // Takes the note away and runs COMMIT or ROLLBACK, which let the lock go.
    CStatus LetGo(std::string_view sql);

    sqlite3* Handle = nullptr;
    std::string Path;
    int Depth = 0;
    int CommitFault = -1;
    int BusyTimeout = 10000;
    CWriteLockNote Note;
    WaitListener Listener;
    // When this process, holding the lock, refreshes its note next.
    std::chrono::steady_clock::time_point NextRefresh;
    // The wait in progress: when it began, when a holder was last seen at work, when the note is read
    // next and the listener told, and the holder it names with the note's time as last read. Quiet when
    // the wait gave up on a holder that runs but did not refresh its note.
    bool Waiting = false;
    bool Told = false;
    bool Quiet = false;
    std::chrono::steady_clock::time_point WaitStart, LastWorking, NextLook;
    CWriteLockNote::CHolder Holder;
    CCriticalSection Mutex;
};
