// A medium whose tape is a tape image. Every entry of the image (a record or a file mark) takes the room
// of one physical block of the tape's block size B; positions are given in a unit U (512 bytes, or B), so
// the block at unit position p starts at byte p * U of the tape. A read that would meet a file mark or a
// record marked bad, run past the data or need bytes a short record lacks fails before it delivers
// anything (a record marked bad as a drive's read error, ERROR_CRC, that names its block); past the data
// of an image cut short, it fails saying where the image was cut. The last record of a tape file may be
// short: the tape file ends with its bytes, as a drive reading variable blocks finds. A read that runs
// past them meets the mark after it (or the end of the data), and so does a mark check there; a reader
// that takes the count of bytes delivered gets the bytes up to there. A short record with records after
// it fails a read that needs what it lacks, and a read that skips bytes to reach its part (a stream's)
// when it skips such a record: the part is not where positions put it. A destination that only checks (a
// fragment file's or a stream's OnlyChecks) is given no bytes: its read is the check alone. Spacing passes
// over records marked bad.
// Records are read in pieces of at most a mebibyte, and tapes of blocks longer than a drive reads are
// refused, so no read needs more memory. Reads fetch only what the tape holds: a short read that closely
// follows the one before it (a scan reading the headers of small members) brings the next records along,
// which the reads after it take; other reads come straight from the image. Owned through counted handles;
// used by one operation thread at a time.
#pragma once

#include "vnservice/CMedium.h"
#include "vnservice/CTapeImage.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class CBlockBuffer;

class CTapeMedium : public CMedium
{
public:
    static constexpr std::uint32_t Type() { return 1; }
    // The longest block a drive reads, as tape drives of our day do.
    static constexpr std::uint32_t LargestBlock = 16 << 20;

    // Opens the image (CTapeImage::Open); the medium is unusable when it fails.
    CStatus Open(const std::string& imagePath, CTapeIndexCache* cache = nullptr,
                 CTapeImage::IndexKeeping keeping = CTapeImage::IndexKeeping::AtOpen);
    const CTapeImage& GetImage() const { return Image; }
    // Success when the tape's data end with whole entries; for an image cut short, the failure that reads
    // past its data meet, which names the image and where it ends.
    CStatus CheckWhole() const;

    // The drive's answers; each sets the members the file systems read afterwards.
    CStatus ReportBlockSize();
    // `delivered`, when given, gets the bytes the read delivered, and lets the read end early with the
    // bytes of the short last record of a tape file.
    CStatus ReadBlocks(CBlockBuffer& buffer, std::uint64_t position, std::uint64_t offset,
                       std::uint64_t length, std::uint64_t* delivered = nullptr);
    CStatus ReadMark(std::uint64_t position);
    // Spaces over `count` marks from `from`; `reached` is the position after the last, and MarkDataBytes
    // where the data of the tape file it closes end.
    CStatus SpaceMarks(std::uint64_t from, std::uint32_t count, std::uint64_t& reached);
    CStatus FindLastWrittenBlock();

    explicit CTapeMedium(std::string name) : CMedium(std::move(name)) {}

private:
    // The bytes of the read-ahead, the longest read it serves, and how far past the end of the short read
    // before it a short read may begin to bring one along. A read-ahead also copies the bytes between
    // the reads it serves: it pays while they lie closer than the cost of a system call in copying.
    static constexpr std::size_t ReadAheadBytes = 64 << 10;
    static constexpr std::size_t ShortReadBytes = ReadAheadBytes / 4;
    static constexpr std::size_t FollowingBytes = 2 << 10;

    // Where one segment's bytes lie on the tape and how many of them it takes.
    struct Plan
    {
        std::size_t Segment;
        std::uint64_t TapeStart;
        std::uint64_t Size;
        std::uint64_t TargetOffset;
    };
    // One record's part of a batch of image bytes.
    struct Piece
    {
        std::uint64_t ImageOffset;
        std::size_t Size;
    };

    std::uint32_t BlockBytes() const { return Image.GetNaturalBlockSize(); }
    // Copies tape bytes [start, start + size) to `sink`, in pieces, after checking the whole range.
    template <class Sink> CStatus Transfer(std::uint64_t start, std::uint64_t size, Sink sink);
    // Whether record `entry` is shorter than a block and ends its tape file: a mark or the end of the data
    // follows it.
    bool EndsTapeFileShort(std::uint64_t entry) const;
    // The failure of a read that meets the end of a tape file at entry `entry`: its file mark, or the end
    // of the data when `entry` lies past the last.
    CStatus EndMet(int line, std::uint64_t entry) const;
    // How many of tape bytes [start, start + size) lie before the end of their tape file: `size`, or fewer
    // when they run on past the bytes of a short last record they start before.
    std::uint64_t ToTapeFileEnd(std::uint64_t start, std::uint64_t size) const;
    // Checks that tape bytes [start, start + size) can be read.
    CStatus CheckRange(std::uint64_t start, std::uint64_t size) const;
    // Checks that the records a read passes over to reach its part, tape bytes [start, start + size), put
    // that part where its position says: each one wholly passed over holds a whole block (a record marked
    // bad keeps its length and its place). A mark there, or a short record, fails the read.
    CStatus CheckPassedOver(std::uint64_t start, std::uint64_t size) const;
    // The failure of a read at or past the end of the data.
    CStatus PastDataEnd(int line) const;
    // Image bytes [offset, offset + size), lent until the next read: a short read's in the read-ahead,
    // filled afresh from `offset` when the read follows the short read before it; others in Chunk.
    CStatus ReadImage(std::uint64_t offset, std::size_t size, const std::uint8_t*& bytes);

    CTapeImage Image;
    std::unique_ptr<std::uint8_t[]> Ahead;
    std::uint64_t AheadStart = 0;
    std::size_t AheadSize = 0;
    // The image bytes of the last short read.
    std::uint64_t ShortStart = 0;
    std::uint64_t ShortEnd = 0;
    // Kept from one read to the next, so that reads allocate nothing once these have grown.
    std::vector<Plan> Plans;
    std::vector<Piece> Pieces;
    std::vector<std::uint8_t> Chunk;
};
