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
//  - or, when the volume before ended before the member's header (the continuation's offset is then 0,
//    but for a sparse member), what did not fit there: the rest of a long name or link target whose 'L'
//    or 'K' header ended it (with only the NUL that ends it where it filled its last block), entries
//    without data (directories, links), then the member's own 'L' and 'K' entries and header, whose name
//    and sizes the continuation repeats (a name past 100 bytes cut to its first 100); or those entries up
//    to the volume's end, the member's header following on the next (the tape may pad the volume's last
//    block with zeros after them). On volumes of a record or two GNU tar may name a later member than the
//    next one with data: entries with data come before that member's header then.
// Where no member was under way, the volume opens without a continuation, with the rest of such a long
// name or link target, or with the next entry's header.
// A volume alone does not always tell these apart. A member whose data are an archive holds headers, and
// one of a sparse file blocks of a sparse map. Given where the volume's entries end, the probe reads what
// stands where the member's data end under each reading, an entry's header or the end of the archive
// (zeros up to the volume's end), and keeps the reading that fits. Where both the data and the rest of a
// map fit and leave the same entries after them, which blocks are the member's data only its header on
// the volume before tells. Entries that do not show the member's own header after entries without data
// (those up to the volume's end, or entries with data before it) are taken only after a continuation of
// offset 0 where the member's data, read from right after it, do not fit: where they do, the volume does
// not tell, and says so; past offset 0 the member began on the volume before, and its data follow. A
// tape file whose last record is shorter than the ones before it has no padding: zeros there end the
// archive.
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
        // entries after the member, or a block that would tell does not read (Why()).
        Unfollowed
    };
    enum class Problem
    {
        None,
        // Where the member's data end, neither an entry's header nor the end of the archive stands.
        NothingFits,
        // The blocks read as the rest of the member's map and as its data both fit, and leave other
        // entries after the member.
        MapOrDataDiffer,
        // Entries without the member's own header after entries without data fit, and so do its data.
        EntriesOrData,
        // A block that would tell does not read.
        BlockUnread
    };

    // Probes the blocks after the continuation header `continuation`.
    explicit CVolumeStartProbe(const TarHeaderBlock& continuation);
    // Probes the blocks that open a volume whose first block is no header.
    CVolumeStartProbe();

    // Where the volume's entries end (the file mark that closes its tape file), in blocks from the
    // probe's first, and the tape's block in 512-byte blocks: the probe reads no block from there on,
    // checks where the member's data end after a continuation, and takes zeros after entries for the
    // tape's padding only inside the volume's last tape block, and not where that record is short (as
    // its writer left it, or as a read finds it). Given before the first read: ReadMore, or the verdict
    // when that read would already reach the end.
    Verdict SetVolumeEnd(std::uint64_t blocks, std::uint64_t tapeBlock, bool shortLastRecord = false);

    // The next read: NextBytes() bytes, NextBlock() blocks after the continuation header (or from the
    // volume's first block), into Buffer().
    std::uint64_t NextBlock() const { return Next; }
    std::uint32_t NextBytes() const { return static_cast<std::uint32_t>(Bytes.size()); }
    std::uint8_t* Buffer() { return Bytes.data(); }
    // Takes what the read brought: `delivered` bytes. Fewer than asked end the volume there, where the read
    // met the end of the tape file's short last record.
    Verdict Take(std::size_t delivered);
    // A block that the read asked for does not read (a record the drive could not read): after a
    // continuation whose member began on the volume before, where the blocks would tell its data from
    // what may follow it, they are its data; where its data end and they are the only reading, a header
    // is due there, which the scan meets again; wherever else it would tell, the volume is not followed.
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
    // The next read would begin at or reach the volume's end.
    Verdict VolumeEnds();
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
    // Entries that do not show the member's own header after entries without data: taken only where the
    // member's data, read from right after a continuation of offset 0, do not fit.
    Verdict EntriesUnlessData();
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
    std::uint64_t TapeBlock = 1;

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
    // The entries reading fits: the data reading alone is checked.
    bool EntriesFit = false;
    // A read met the end of the tape file's short last record.
    bool ShortLastRecord = false;
    Problem Found = Problem::None;
};
