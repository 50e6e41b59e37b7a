// The scan of a mounted volume: its catalogue is built afresh from the tape, item by item, through the
// file system's GetNextItem. The file system stores its own records (extents, say) and hands back each
// item; the host catalogues the files and the directories. Runs on the calling thread.
#pragma once

#include "CHost.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <string>
#include <vector>

struct CScanSummary
{
    std::string FileSystemType;
    CVolumeID Volume;
    std::uint64_t Files = 0;
    std::uint64_t Directories = 0;
    std::uint64_t Archives = 0;
    std::uint64_t Bytes = 0; // the files' sizes
    // The image of another tape of the volume's identity whose catalogue the scan replaced; empty when
    // the catalogue it replaced was made from this tape, or there was none.
    std::string ReplacedImage;
    // The catalogued path of the file whose data run on past the end of the tape, onto the next volume;
    // empty when none does.
    WString ContinuingFile;
    // What the file system said of single files while it catalogued them: the files it could not read
    // whole, catalogued all the same (an error each, which fails the scan once it has gone to the end),
    // and warnings.
    std::vector<std::string> FileErrors;
    std::vector<std::string> FileWarnings;
};

// Where the scan stands after an item: the position it began at against the tape's last written block,
// in the medium's logical blocks, and the files found so far.
struct CScanProgress
{
    std::uint64_t Position = 0;
    std::uint64_t LastWrittenBlock = 0;
    std::uint64_t Files = 0;
};

// The fingerprint of a tape, as a scan gets it: the one the home keeps for the image, or one read now.
struct CTapeFingerprint
{
    CStatus Status;
    // Empty for a medium that is no tape image.
    std::string Text;
};

// The read of a tape's fingerprint that a scan starts before it takes the database's write lock: the one
// the home keeps for the image, at once, or else one read whole on a thread of its own, which touches the
// image alone and not the database, so that the read runs beside the wait for the lock and beside the
// walk, and the lock is never held for it. Destroyed before the read has ended (a scan that failed or
// ended before it needed the fingerprint), it stops the read, which ends within a mebibyte, rather than
// wait for the rest of an image of hundreds of gigabytes. Used by one thread.
class CFingerprintRead
{
public:
    explicit CFingerprintRead(const CSet<CMedium, 1>::pointer& medium);
    ~CFingerprintRead();
    CFingerprintRead(const CFingerprintRead&) = delete;
    CFingerprintRead& operator=(const CFingerprintRead&) = delete;

    const std::shared_future<CTapeFingerprint>& Result() const { return Future; }

private:
    std::atomic<bool> Stop{false};
    std::shared_future<CTapeFingerprint> Future;
};

class CScanDriver
{
public:
    using ProgressFunction = std::function<void(const CScanProgress&)>;

    // Drops the volume's stored catalogue and catalogues the tape again, so that every scan of a tape
    // leaves the same catalogue. A failed operation ends the scan: what was catalogued before it is kept,
    // and when it was the first, the catalogue stays as it was before the scan. The catalogue, its tape's
    // fingerprint, the settings and the registry are committed together, so a scan cut short by the end
    // of the process, by a failure to store or by an exception leaves the catalogue as it was too. The
    // registry notes which tape the catalogue was made from. A tape image cut short ends the scan with
    // that failure, and a scan in which the file system reported errors of single files ends with a
    // failure that counts them. `summary` tells what was found either way.
    // The walk runs under the database's write lock, which keeps the volume number that recognition gave
    // the tape from another scan. Run is called in the transaction that the caller began before the
    // mount, and ends it. When the fingerprint (CFingerprintRead's) has not been read by the end of the
    // walk, nor within as long again (a wait in which the scan is seen at work by the commands that wait
    // for the lock), the lock is let go meanwhile, the walked catalogue kept, and taken again to store
    // both in a short transaction. Should settings or a catalogue have been stored in between, which may
    // change what the mount read, the tape is mounted and walked again, under the lock, the host's Detail
    // says so, and `volume` is the volume mounted anew.
    static CStatus Run(CHost& host, CSet<CVolume, 1>::pointer& volume, CScanSummary& summary,
                       std::shared_future<CTapeFingerprint> fingerprint,
                       const ProgressFunction& progress = {});
};
