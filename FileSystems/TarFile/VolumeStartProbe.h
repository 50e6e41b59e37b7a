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
//    long name or link target whose 'L' or 'K' header ended it (with only the NUL that ends it where it
//    filled its last block), entries without data (directories, links), then the member's own 'L' and
//    'K' entries and header, whose name and sizes the continuation repeats (a name past 100 bytes cut to
//    its first 100); or those entries up to the volume's end, the member's header following on the next.
//    On volumes of a record or two GNU tar may name a later member than the next one with data: entries
//    with data come before that member's header then.
// Where no member was under way, the volume opens without a continuation, with the rest of such a long
// name or link target, or with the next entry's header.
// A volume alone does not always tell the member's data from the rest of its map: an archive of a sparse
// file as a member's data holds blocks of such a map. Given where the volume's entries end, the probe
// reads what stands where the member's data end under each reading, an entry's header or the end of the
// archive (zeros up to the volume's end), and keeps the reading that fits; where both fit and leave the
// same entries after them, which blocks are the member's data only its header on the volume before tells.
// The caller hands over the blocks the probe asks for, one read at a time, until it decides. Plain data
// with its logic; one user.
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
        // is among them, with its own header, or its header lies on the next volume.
        EntriesFollow,
        // The continuation carries the member's data, after MapBlocks() blocks of its map; without a
        // continuation, the blocks do not open a volume as GNU tar writes one.
        DataFollow,
        // The MapBlocks() blocks after the continuation are the rest of the member's sparse map or the
        // first of its data, which follow either way, and the entries after them are the same: the
        // member's own header, on the volume before, tells.
        MapOrData,
        // After the continuation, the blocks fit no layout GNU tar writes, or two that differ in the
        // entries after the member (Why()).
        Unfollowed
    };
    enum class Problem
    {
        None,
        // Where the member's data end, neither an entry's header nor the end of the archive stands.
        NothingFits,
        // The blocks read as the rest of the member's map and as its data both fit, and leave other
        // entries after the member.
        MapOrDataDiffer
    };

    // Probes the blocks after the continuation header `continuation`.
    explicit CVolumeStartProbe(const TarHeaderBlock& continuation);
    // Probes the blocks that open a volume whose first block is no header.
    CVolumeStartProbe();

    // Where the volume's entries end (its closing mark), in blocks from the probe's first: the probe reads
    // no block from there on, and checks where the member's data end after a continuation. Given before
    // the first read: ReadMore, or the verdict when that read would already reach the end.
    Verdict SetVolumeEnd(std::uint64_t blocks);

    // The next read: NextBytes() bytes, NextBlock() blocks after the continuation header (or from the
    // volume's first block), into Buffer().
    std::uint64_t NextBlock() const { return Next; }
    std::uint32_t NextBytes() const { return static_cast<std::uint32_t>(Bytes.size()); }
    std::uint8_t* Buffer() { return Bytes.data(); }
    // Takes what the read brought.
    Verdict Take();
    // The volume ends where the next read begins or reaches (a file mark stands there).
    Verdict VolumeEnds();
    // A block that the read asked for does not read (a record the drive could not read): after a
    // continuation, where the blocks would tell the member's data from what may follow it, they are its
    // data; where they would tell what follows its data, a header is due there when the member's data are
    // the only reading, and nothing follows them otherwise.
    Verdict BlockUnread();
    bool AfterContinuation() const { return Continued; }
    Problem Why() const { return Found; }

    // After EntriesFollow: the blocks of a long name or link target begun on the volume before, to pass
    // over; and the long name of the first entry when they hold it whole (it begins with its entry's name
    // field), or when the continuation names that entry with more of it than its header, else empty.
    std::uint64_t TailBlocks() const { return Tail; }
    const std::string& TailName() const { return WholeTailName; }
    // After DataFollow or MapOrData: the extension blocks of the member's sparse map that come (or may
    // come) before its data; 0 until the map's last block has been read and fits the continuation.
    std::uint64_t MapBlocks() const { return Map; }

private:
    enum class Phase
    {
        First,
        NameTail,
        MapRest,
        Entries,
        LongName,
        // Reading where the member's data end, and the zeros after a zero block there (or after the
        // entries).
        DataEnd,
        Zeros
    };
    // What stands where the member's data end as one reading of the blocks places them.
    enum class Follows
    {
        Unread,
        Entry,   // an entry's header
        Nothing, // the volume's end, or zeros up to it
        Nonsense
    };
    struct Reading
    {
        std::uint64_t End = 0; // the block after the member's data
        Follows What = Follows::Unread;
    };

    // A block of the rest of a sparse map, whose regions are `part`: the next one is read while another
    // follows.
    Verdict MapBlock(const CSparseMap& part, bool follows);
    Verdict EntryHeader(const TarHeaderBlock& block);
    Verdict OwnHeader(const TarHeaderBlock& block);
    bool NameMatches(const std::string& name) const;
    Verdict ReadBlockAt(std::uint64_t block, Phase phase);
    // Reads `bytes` from `block` on in `phase`; at the volume's end, its verdict instead.
    Verdict ReadAt(std::uint64_t block, std::size_t bytes, Phase phase);
    // The continuation carries the member's data (after MapBlocks() blocks of its map, where they fit
    // it): checks where they end under each reading, then decides.
    Verdict DataFollows();
    Verdict CheckNextReading();
    // Reads zeros from `from` up to the volume's end: where the member's data end as the reading being
    // checked places them, or, with none being checked, after the entries.
    Verdict ReadZeros(std::uint64_t from);
    // The zeros, or the entries, reach the volume's end.
    Verdict ZerosEnd();
    Verdict EntriesEnd();
    Verdict Decide();

    // The continuation: whether there is one, its name field up to its NUL (all 100 bytes full or not),
    // its size and offset (both read, or it names nothing).
    bool Continued = false;
    std::string Name;
    bool NameFull = false;
    std::uint64_t Size = 0;
    std::uint64_t Offset = 0;
    bool NumbersRead = false;
    std::uint64_t VolumeEnd = UINT64_MAX;

    Phase Now = Phase::First;
    std::uint64_t Next = 0;
    std::vector<std::uint8_t> Bytes = std::vector<std::uint8_t>(512);
    std::string TailText; // the bytes of a long name or link target begun on the volume before
    std::uint64_t Tail = 0;
    bool TailPending = false;   // the entry the tail belongs to has not been met yet
    bool LinkAfterTail = false; // a link target's entry came between the tail and that entry
    bool EntrySeen = false;     // an entry's header was read
    bool EntriesPassed = false; // entries came before the one read now
    bool DataEntries = false;   // some of them with data
    std::string LongName;       // the data of an 'L' entry read here, up to its NUL
    std::uint64_t LongBytes = 0;
    std::string WholeTailName;
    // The rest of a sparse map read so far: its blocks, the data of its regions, where its first region
    // begins and its last ends.
    std::uint64_t MapRead = 0;
    std::uint64_t MapData = 0;
    std::uint64_t MapStart = 0;
    std::uint64_t MapEnd = 0;
    std::uint64_t Map = 0;
    // The member's data read as data, and read after the map's blocks.
    Reading AsData;
    Reading AsMap;
    Reading* Checking = nullptr;
    Problem Found = Problem::None;
};
