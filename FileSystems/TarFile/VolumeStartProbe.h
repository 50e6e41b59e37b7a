// CVolumeStartProbe: where the entries of a volume of a GNU multi-volume set begin, told from the blocks
// that open it as GNU tar writes them. When GNU tar goes on to a new volume while it is about to write,
// or writing, the data of a member, it opens the volume with a continuation header ('M') that names the
// member, with the bytes of data still to come (its size) and where they begin in the file (its offset;
// for a sparse member the expanded size less the data on tape, so that the two add up to the file's
// size). After the continuation come either
//  - the member's data: its header ended the volume before, or part of its data did; where the volume
//    before ended inside the member's old GNU sparse map, the map's other extension blocks come first,
//    all of them, none of its data being on the volume before: the last of them ends the map where the
//    member's file ends, at the continuation's offset and size together;
//  - or, when the volume before ended before the member's header, what did not fit there: the rest of a
//    long name or link target whose 'L' or 'K' header ended it, entries without data (directories,
//    links), then the member's own 'L' and 'K' entries and header, whose name and sizes the continuation
//    repeats (a name past 100 bytes cut to its first 100).
// Where no member was under way, the volume opens without a continuation, with the rest of such a long
// name or link target, or with the next entry's header. The caller hands over the blocks the probe asks
// for, one read at a time, until it decides. Plain data with its logic; one user.
#pragma once

#include "FileSystems/TarFile/TarHeaderBlock.h"

#include <cstdint>
#include <string>
#include <vector>

class CSparseMap;

class CVolumeStartProbe
{
public:
    enum class Verdict
    {
        ReadMore,
        // Entries follow, the first TailBlocks() blocks on: after a continuation, the member it names
        // is among them, with its own header.
        EntriesFollow,
        // The continuation carries the member's data, after MapBlocks() blocks of its map; without a
        // continuation, the blocks do not open a volume as GNU tar writes one.
        DataFollow
    };

    // Probes the blocks after the continuation header `continuation`.
    explicit CVolumeStartProbe(const TarHeaderBlock& continuation);
    // Probes the blocks that open a volume whose first block is no header.
    CVolumeStartProbe();

    // The next read: NextBytes() bytes, NextBlock() blocks after the continuation header (or from the
    // volume's first block), into Buffer().
    std::uint64_t NextBlock() const { return Next; }
    std::uint32_t NextBytes() const { return static_cast<std::uint32_t>(Bytes.size()); }
    std::uint8_t* Buffer() { return Bytes.data(); }
    // Takes what the read brought.
    Verdict Take();
    bool AfterContinuation() const { return Continued; }

    // After EntriesFollow: the blocks of a long name or link target begun on the volume before, to pass
    // over; and the long name when they hold it whole (it begins with its entry's name field), else empty.
    std::uint64_t TailBlocks() const { return Tail; }
    const std::string& TailName() const { return WholeTailName; }
    // After DataFollow: the extension blocks of the member's sparse map that come before its data; 0
    // until the map's last block has been read and fits the continuation.
    std::uint64_t MapBlocks() const { return Map; }

private:
    enum class Phase
    {
        First,
        NameTail,
        MapRest,
        Entries,
        LongName
    };

    // A block of the rest of a sparse map, whose regions are `part`: the next one is read while another
    // follows.
    Verdict MapBlock(const CSparseMap& part, bool follows);
    Verdict EntryHeader(const TarHeaderBlock& block);
    Verdict OwnHeader(const TarHeaderBlock& block);
    bool NameMatches(const std::string& name) const;
    Verdict ReadBlockAt(std::uint64_t block, Phase phase);

    // The continuation: whether there is one, its name field up to its NUL (all 100 bytes full or not),
    // its size and offset (both read, or it names nothing).
    bool Continued = false;
    std::string Name;
    bool NameFull = false;
    std::uint64_t Size = 0;
    std::uint64_t Offset = 0;
    bool NumbersRead = false;

    Phase Now = Phase::First;
    std::uint64_t Next = 0;
    std::vector<std::uint8_t> Bytes = std::vector<std::uint8_t>(512);
    std::string TailText; // the bytes of a long name or link target begun on the volume before
    std::uint64_t Tail = 0;
    bool TailPending = false;   // the entry the tail belongs to has not been met yet
    bool LinkAfterTail = false; // a link target's entry came between the tail and that entry
    std::string LongName;       // the data of an 'L' entry read here, up to its NUL
    std::uint64_t LongBytes = 0;
    std::string WholeTailName;
    // The rest of a sparse map read so far: its blocks, the data of its regions, where the last ends.
    std::uint64_t MapRead = 0;
    std::uint64_t MapData = 0;
    std::uint64_t MapEnd = 0;
    std::uint64_t Map = 0;
};
