/*
 * Serves a tape drive's reads and positioning from a tape image, where tape positions are bytes
 * and entry n covers n * BlockBytes() up to (n + 1) * BlockBytes(), a mark included, whatever its
 * length. A record shorter than a block that ends its tape file ends that file's data early, at
 * its last byte. ReadBlocks plans where each buffer segment's bytes lie and checks every range
 * against the index before Transfer reads runs of records through ReadImage, which keeps a
 * read-ahead buffer for small reads that follow one another. ReadMark, SpaceMarks and
 * FindLastWrittenBlock answer from the index alone.
 */
#include "vnservice/CTapeMedium.h"

#include "vnservice/CBlockBuffer.h"
#include "vnservice/CFragmentFile.h"
#include "vnservice/ErrorGenerators.h"
#include "vnservice/HostErrors.h"
#include "win/WinError.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{

CStatus DriveFailure(int line, std::uint32_t osError, const std::string& what)
{
    return MakeFailure("TapeDrive", line, HostErrorDrive, osError, {what});
}

std::uint64_t RoundUp(std::uint64_t value, std::uint64_t unit)
{
    // RoundUp(10000, 512) is 10240; unit must not be 0.
    return (value + unit - 1) / unit * unit;
}
} // namespace

CStatus CTapeMedium::Open(const std::string& imagePath, CTapeIndexCache* cache,
                          CTapeImage::IndexKeeping keeping)
{
    // Dropping the read-ahead and the last short read keeps bytes of an image opened before from
    // being served for this one.
    AheadSize = 0;
    ShortStart = ShortEnd = 0;
    CStatus status = Image.Open(imagePath, cache, keeping);
    // An image whose blocks a drive could not read is refused here even though it indexed without
    // fault.
    if (status.IsSuccess() && BlockBytes() > LargestBlock)
        return CErrorGenMessage("TapeDrive", __LINE__, HostErrorTapeImage,
                                {imagePath, "holds blocks of " + std::to_string(BlockBytes()) +
                                                " bytes, longer than the " + std::to_string(LargestBlock) +
                                                " a drive reads"});
    return status;
}

CStatus CTapeMedium::CheckWhole() const
{
    if (!Image.IsCutShort())
        return CStatus::Success();
    return MakeFailure("TapeDrive", __LINE__, HostErrorTapeCutShort, ERROR_NO_DATA_DETECTED,
                       {Image.GetPath(), std::to_string(Image.GetEntryCount()),
                        std::to_string(Image.GetDataEnd()), Image.GetCutShortText()});
}

CStatus CTapeMedium::PastDataEnd(int line) const
{
    // A read past the data of a cut-short image reports where the image was cut rather than a
    // plain end of data.
    if (Image.IsCutShort())
        return CheckWhole();
    return MakeFailure("TapeDrive", line, ErrorNoData, ERROR_NO_DATA_DETECTED, {});
}

CStatus CTapeMedium::ReadImage(std::uint64_t offset, std::size_t size, const std::uint8_t*& bytes)
{
    // Only reads of up to ShortReadBytes use the read-ahead; larger ones go straight into Chunk.
    if (size <= ShortReadBytes)
    {
        // A small read follows the last one when it starts after that one's start and no more than
        // FollowingBytes past its end; the first small read of a run goes alone, and the buffer is
        // refilled from a later one only when that one misses it.
        const bool following = offset > ShortStart && offset <= ShortEnd + FollowingBytes;
        ShortStart = offset;
        ShortEnd = offset + size;
        if ((offset < AheadStart || offset + size > AheadStart + AheadSize) && following)
        {
            // Cleared before the refill so that a failed refill leaves no stale bytes to be
            // matched.
            AheadSize = 0;
            if (!Ahead)
                Ahead.reset(new (std::nothrow) std::uint8_t[ReadAheadBytes]);
            // The read-ahead stops at the end of the recorded data and is kept only if it still
            // covers the whole request.
            const std::uint64_t end = std::min(Image.GetDataEnd(), offset + ReadAheadBytes);
            // Without room, or with a read-ahead the image no longer gives, the read goes alone.
            if (Ahead && end >= offset + size &&
                Image.ReadImage(offset, Ahead.get(), static_cast<std::size_t>(end - offset)).IsSuccess())
            {
                AheadStart = offset;
                AheadSize = static_cast<std::size_t>(end - offset);
            }
        }
        // bytes then points into Ahead or Chunk, which the next call may overwrite or move.
        if (offset >= AheadStart && offset + size <= AheadStart + AheadSize)
        {
            bytes = Ahead.get() + (offset - AheadStart);
            return CStatus::Success();
        }
    }
    Chunk.resize(size);
    if (CStatus status = Image.ReadImage(offset, Chunk.data(), size); status.Failed())
        return status;
    bytes = Chunk.data();
    return CStatus::Success();
}

CStatus CTapeMedium::ReportBlockSize()
{
    ReportedBlockSize = BlockBytes();
    BlockSizeKnown = Image.HasNoRecords() ? 0 : 1;
    PhysicalBlockSize = BlockBytes();
    return CStatus::Success();
}

// A record shorter than BlockBytes() that is the last entry or stands right before a mark; entry
// must be below the entry count.
bool CTapeMedium::EndsTapeFileShort(std::uint64_t entry) const
{
    return Image.GetEntryKind(entry) == CTapeImage::EntryKind::Record &&
           Image.GetEntryLength(entry) < BlockBytes() &&
           (entry + 1 >= Image.GetEntryCount() ||
            Image.GetEntryKind(entry + 1) == CTapeImage::EntryKind::Mark);
}

CStatus CTapeMedium::EndMet(int line, std::uint64_t entry) const
{
    // Given the index one past an entry, this may land past the data, and then the end of data is
    // reported rather than a mark.
    if (entry >= Image.GetEntryCount())
        return PastDataEnd(line);
    return DriveFailure(line, ERROR_FILEMARK_DETECTED,
                        "file mark at block " + std::to_string(entry) + " of " + Image.GetPath());
}

std::uint64_t CTapeMedium::ToTapeFileEnd(std::uint64_t start, std::uint64_t size) const
{
    const std::uint64_t block = BlockBytes();
    // Example: block 10240, start 0, size 30720, entries of 10240, 10240 and 4000 bytes then a
    // mark: entry 2 ends its file short, end = 20480 + 4000 = 24480, and 24480 is returned. A mark
    // met first leaves size as it is, for CheckRange to report.
    for (std::uint64_t entry = start / block; entry < Image.GetEntryCount() && entry * block < start + size;
         ++entry)
    {
        if (Image.GetEntryKind(entry) == CTapeImage::EntryKind::Mark)
            break;
        if (EndsTapeFileShort(entry))
        {
            const std::uint64_t end = entry * block + Image.GetEntryLength(entry);
            return end > start && end < start + size ? end - start : size;
        }
    }
    return size;
}

CStatus CTapeMedium::CheckRange(std::uint64_t start, std::uint64_t size) const
{
    if (Image.HasNoRecords())
        return MakeFailure("TapeDrive", __LINE__, ErrorBlank, ERROR_NO_DATA_DETECTED, {});
    std::uint64_t block = BlockBytes();
    if (size == 0)
        return CStatus::Success();
    // Every entry but the last of the range must hold a full block, and the last only up to the
    // range's end: block 512, start 1000, size 100 give entries 1 and 2, the second needing 1099 %
    // 512 + 1 = 76 bytes.
    std::uint64_t first = start / block;
    std::uint64_t last = (start + size - 1) / block;
    for (std::uint64_t entry = first; entry <= last; ++entry)
    {
        if (entry >= Image.GetEntryCount() || Image.GetEntryKind(entry) == CTapeImage::EntryKind::Mark)
            return EndMet(__LINE__, entry);
        // A drive reports its read error, and hands on none of what it made of the block.
        if (Image.IsMarkedBad(entry))
            return DriveFailure(__LINE__, ERROR_CRC,
                                "read error at block " + std::to_string(entry) + " of " + Image.GetPath() +
                                    ": the record is marked bad in the image");
        std::uint64_t length = Image.GetEntryLength(entry);
        std::uint64_t needed = entry == last ? (start + size - 1) % block + 1 : block;
        // The tape file ends with the bytes of its short last record: a read past them meets what follows.
        if (length < needed && EndsTapeFileShort(entry))
            return EndMet(__LINE__, entry + 1);
        // A record longer than the block has bytes no position reaches, and one shorter than
        // needed inside its file leaves the range unfilled.
        if (length > block || length < needed)
            return DriveFailure(__LINE__, ERROR_INVALID_BLOCK_LENGTH,
                                "record " + std::to_string(entry) + " holds " + std::to_string(length) +
                                    " bytes on a tape of " + std::to_string(block) + "-byte blocks");
    }
    return CStatus::Success();
}

CStatus CTapeMedium::CheckPassedOver(std::uint64_t start, std::uint64_t size) const
{
    const std::uint64_t block = BlockBytes();
    // Only entries the range passes over whole are checked: skipping 1000 bytes from 0 on 512-byte
    // blocks checks entry 0, and the partly skipped entry 1 is left to CheckRange.
    for (std::uint64_t entry = start / block; entry < (start + size) / block; ++entry)
    {
        if (entry >= Image.GetEntryCount() || Image.GetEntryKind(entry) == CTapeImage::EntryKind::Mark)
            return EndMet(__LINE__, entry);
        if (const std::uint64_t length = Image.GetEntryLength(entry); length != block)
            return DriveFailure(__LINE__, ERROR_INVALID_BLOCK_LENGTH,
                                "record " + std::to_string(entry) + " holds " + std::to_string(length) +
                                    " bytes on a tape of " + std::to_string(block) +
                                    "-byte blocks, so what follows it is not where its position puts it");
    }
    return CStatus::Success();
}

template <class Sink> CStatus CTapeMedium::Transfer(std::uint64_t start, std::uint64_t size, Sink sink)
{
    // Consecutive records are read from the image in one piece of up to a mebibyte, framing words and
    // all, and their data closed up, so a large restore costs a few system calls a mebibyte and memory
    // stays flat in the file's size.
    constexpr std::uint64_t BatchBytes = 1 << 20;
    const std::uint64_t block = BlockBytes();
    while (size > 0)
    {
        // Each outer pass reads one span of the image and hands the sink one batch of data.
        std::uint64_t entry = start / block;
        std::uint64_t within = start % block;
        const std::uint64_t imageStart = Image.GetEntryOffset(entry) + within;
        std::uint64_t imageEnd = imageStart;
        std::uint64_t taken = 0;
        Pieces.clear();
        while (taken < size)
        {
            // rest takes the record to hold the rest of its block: CheckRange has checked that,
            // and ToTapeFileEnd has cut size at a short last record.
            const std::uint64_t rest = std::min(size - taken, block - within);
            std::uint64_t at = Pieces.empty() ? imageStart : Image.GetEntryOffset(entry);
            // A batch grows while its span from imageStart stays within BatchBytes: 10240-byte
            // records with no gaps stand 10248 bytes apart, so 102 fit, 101 * 10248 + 10240 =
            // 1045288.
            if (!Pieces.empty() && at + rest - imageStart > BatchBytes)
                break;
            // A record longer than a batch is read a batch at a time.
            const std::size_t piece = static_cast<std::size_t>(std::min(rest, BatchBytes));
            Pieces.push_back({at, piece});
            imageEnd = at + piece;
            taken += piece;
            // A record cut at BatchBytes ends the batch; the next pass starts inside that record.
            if (piece < rest)
                break;
            ++entry;
            within = 0;
        }
        const std::uint8_t* bytes = nullptr;
        // The span holds the framing words and any gaps between the records, which are closed up
        // below.
        if (CStatus status = ReadImage(imageStart, static_cast<std::size_t>(imageEnd - imageStart), bytes);
            status.Failed())
            return status;
        // A single piece is already contiguous and goes to the sink where it was read.
        if (Pieces.size() > 1)
        {
            // The records' data closed up in Chunk: in place when the bytes were read into it.
            if (bytes != Chunk.data())
                Chunk.resize(static_cast<std::size_t>(taken));
            std::uint8_t* out = Chunk.data();
            for (const Piece& piece : Pieces)
            {
                // memmove, since a span read into Chunk is closed up within the same buffer; each
                // piece's destination never passes its source because the pieces stand in image
                // order.
                std::memmove(out, bytes + (piece.ImageOffset - imageStart), piece.Size);
                out += piece.Size;
            }
            bytes = Chunk.data();
        }
        if (CStatus status = sink(bytes, static_cast<std::size_t>(taken)); status.Failed())
            return status;
        start += taken;
        size -= taken;
    }
    return CStatus::Success();
}

CStatus CTapeMedium::ReadBlocks(CBlockBuffer& buffer, std::uint64_t position, std::uint64_t offset,
                                std::uint64_t length, std::uint64_t* delivered)
{
    const std::uint64_t unit = buffer.GetUnit();
    // Position 3 with 512-byte units starts at tape byte 1536.
    const std::uint64_t start = position * unit;
    const auto& segments = buffer.GetSegments();

    // Where each segment's bytes lie on the tape and how many it takes; checked before anything moves.
    Plans.clear();
    std::uint64_t at = start;
    for (std::size_t i = 0; i < segments.size(); ++i)
    {
        const auto& segment = segments[i];
        switch (segment.Kind)
        {
        case CBlockBuffer::SegmentKind::Memory:
        case CBlockBuffer::SegmentKind::OwnMemory:
            Plans.push_back({i, at, segment.Size, 0});
            // The next segment starts at a unit boundary: 1000 bytes on 512-byte units move at on
            // by 1024.
            at += RoundUp(segment.Size, unit);
            break;
        case CBlockBuffer::SegmentKind::FragmentFile:
        {
            // With a length the read is one piece of the file, written at `offset` of it.
            std::uint64_t size = length ? length : segment.File->GetPreparedSize();
            // TargetOffset is where in the file the data go; without a length the whole prepared
            // size is read into the file from its start.
            Plans.push_back({i, at, size, length ? offset : 0});
            at += RoundUp(size, unit);
            break;
        }
        case CBlockBuffer::SegmentKind::Stream:
        {
            // The stream wants `Length` bytes from `Offset` of the file that starts at `position`,
            // unless the read names the part itself.
            std::uint64_t skip = length ? offset : segment.Stream->Offset % unit;
            std::uint64_t size = length ? length : segment.Stream->Length;
            // The skipped bytes must be whole records of exactly one block, or the stream's part
            // would not lie at at + skip.
            if (CStatus status = CheckPassedOver(at, skip); status.Failed())
                return status;
            Plans.push_back({i, at + skip, size, 0});
            at += RoundUp(skip + size, unit);
            break;
        }
        }
    }
    // A reader that takes the count gets what its tape file holds: the read may end with the bytes of a
    // short last record.
    if (delivered && !Plans.empty())
        Plans.back().Size = ToTapeFileEnd(Plans.back().TapeStart, Plans.back().Size);
    // The size just trimmed is the one checked, so a read that stops at a short last record does
    // not fail on bytes it no longer asks for.
    for (const auto& plan : Plans)
        if (CStatus status = CheckRange(plan.TapeStart, plan.Size); status.Failed())
            return status;

    for (const Plan& plan : Plans)
    {
        const auto& segment = segments[plan.Segment];
        // A segment that only checks gets no data but is still counted in the delivered bytes.
        if ((segment.Kind == CBlockBuffer::SegmentKind::FragmentFile && segment.File->OnlyChecks()) ||
            (segment.Kind == CBlockBuffer::SegmentKind::Stream && segment.Stream->OnlyChecks()))
            continue;
        // Bytes this segment has taken so far, so that each batch lands after the one before.
        std::uint64_t written = 0;
        CStatus status = Transfer(plan.TapeStart, plan.Size,
                                  [&](const std::uint8_t* data, std::size_t size)
                                  {
                                      CStatus result;
                                      switch (segment.Kind)
                                      {
                                      case CBlockBuffer::SegmentKind::Memory:
                                      case CBlockBuffer::SegmentKind::OwnMemory:
                                          std::copy(data, data + size, segment.Address + written);
                                          break;
                                      case CBlockBuffer::SegmentKind::FragmentFile:
                                          result =
                                              segment.File->Write(plan.TargetOffset + written, data, size);
                                          break;
                                      case CBlockBuffer::SegmentKind::Stream:
                                          result = segment.Stream->Write(data, size);
                                          break;
                                      }
                                      written += size;
                                      return result;
                                  });
        if (status.Failed())
            return status;
    }
    if (delivered)
    {
        *delivered = 0;
        // With the 24480 example, a read of 30720 bytes that takes the count delivers 24480.
        for (const Plan& plan : Plans)
            *delivered += plan.Size;
    }
    return CStatus::Success();
}

CStatus CTapeMedium::ReadMark(std::uint64_t position)
{
    if (Image.HasNoRecords())
        return MakeFailure("TapeDrive", __LINE__, ErrorBlank, ERROR_NO_DATA_DETECTED, {});
    // Block 10240, logical 512, entry 2 a 4000-byte record before a mark: position 48 is byte
    // 24576, 4096 into entry 2 and past its data, so the mark at entry 3 is read; position 47,
    // byte 24064, stays at entry 2.
    const std::uint64_t at = position * LogicalBlockSize;
    std::uint64_t entry = at / BlockBytes();
    // Past the bytes of a short record that ends its tape file, what follows it is next.
    if (entry < Image.GetEntryCount() && EndsTapeFileShort(entry) &&
        at % BlockBytes() >= Image.GetEntryLength(entry))
        ++entry;
    if (entry >= Image.GetEntryCount())
        return PastDataEnd(__LINE__);
    // 1 when the position stands at a mark, 0 at a record.
    AtFileMark = Image.GetEntryKind(entry) == CTapeImage::EntryKind::Mark ? 1 : 0;
    return CStatus::Success();
}

CStatus CTapeMedium::SpaceMarks(std::uint64_t from, std::uint32_t count, std::uint64_t& reached)
{
    if (Image.HasNoRecords())
        return MakeFailure("TapeDrive", __LINE__, ErrorBlank, ERROR_NO_DATA_DETECTED, {});
    std::uint64_t block = BlockBytes();
    std::uint64_t entry = from * LogicalBlockSize / block;
    // The loop's increment moves past each entry examined, so entry ends one past the last mark
    // passed; running out of entries first reports the end of data.
    for (std::uint32_t passed = 0; passed < count; ++entry)
    {
        if (entry >= Image.GetEntryCount())
            return PastDataEnd(__LINE__);
        if (Image.GetEntryKind(entry) == CTapeImage::EntryKind::Mark)
            ++passed;
    }
    // The position right after the last mark passed, and where the data before it end.
    reached = RoundUp(entry * block, LogicalBlockSize) / LogicalBlockSize;
    // Block 10240, logical 512, entries 10240, 10240, 4000 and a mark, one mark spaced from 0:
    // entry ends at 4, reached is 40960 / 512 = 80, and MarkDataBytes is 3 * 10240 - (10240 -
    // 4000) = 24480.
    MarkDataBytes = (entry - 1) * block;
    if (entry >= 2 && EndsTapeFileShort(entry - 2))
        MarkDataBytes -= block - Image.GetEntryLength(entry - 2);
    return CStatus::Success();
}

CStatus CTapeMedium::FindLastWrittenBlock()
{
    // Every entry, a mark included, counts a whole block: four entries on 10240-byte blocks make
    // 40960 bytes, 80 blocks of 512.
    std::uint64_t bytes = static_cast<std::uint64_t>(Image.GetEntryCount()) * BlockBytes();
    LastWrittenBlock = RoundUp(bytes, LogicalBlockSize) / LogicalBlockSize;
    return CStatus::Success();
}
