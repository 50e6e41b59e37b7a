// The note that tells the commands waiting for a database who holds its write lock: a small file beside
// the database naming the holding process (its id, its start time, which tells it from a later process
// of the same id, and what it does, "reelfs scan" say). The holder refreshes the note (its modification
// time) as its work moves on, so that a reader can tell a holder at work from one that runs but does not
// move on. Only the holder of the write lock writes, refreshes or removes the note, so holders never race
// over it; one that dies holding the lock leaves a note naming a process that is gone, which readers take
// for no note. A process that has no name writes none. Used by its database's thread.
#pragma once

#include <string>

class CWriteLockNote
{
public:
    enum class HolderState
    {
        Unknown, // no note, or one naming a process that is gone, or this one
        Working, // a process that runs
        Stopped, // a process stopped by a signal, which does nothing until it is continued
    };

    struct CHolder
    {
        HolderState State = HolderState::Unknown;
        std::string Name;
        long long Process = 0;
        // When the holder last wrote or refreshed the note, in nanoseconds of the file's clock; a reader
        // compares it with what it read before, never with its own clock.
        long long Refreshed = 0;
        // "reelfs scan, process 4242"; empty when Unknown.
        std::string Describe() const;
    };

    // The note's file; nothing is written before it is set.
    void SetPath(std::string path) { Path = std::move(path); }
    // What this process does, as the note names it.
    void SetName(std::string name) { Name = std::move(name); }

    // Names this process as the holder, once it has the lock; a note that cannot be written is left out.
    void Write() const;
    // Tells the readers that the holder is at work: the note's modification time moves on.
    void Refresh() const;
    // Takes the note away, before the lock is let go.
    void Remove() const;
    // The process that the note names, and whether it runs.
    CHolder Read() const;

private:
    std::string Path;
    std::string Name;
};
