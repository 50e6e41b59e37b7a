/*
 * Walks a tape of TAR archives one header at a time as a state machine: RunStep hands each
 * completed read or spacing to the step for its state, and each step starts the next read or
 * spacing in a state from Next. Context.ScanPosition is the block the next read starts at and
 * moves on as each read is started, while Context.ItemStart marks the item being catalogued. A
 * header leads through pax records, global headers and old GNU sparse extension blocks to a member
 * item. A zero block leads to an archive end after spacing over the next file mark, and an
 * unreadable block or a cut at the tape file's end leads to LeaveArchive. The tape file's end,
 * learnt by spacing over its mark and kept in TarContext, bounds what the header and data reads
 * may take.
 */
#include "FileSystems/TarFile/TarScanStep.h"

#include "FileSystems/TapeFS/CTapeFileSystem.h"
#include "FileSystems/TapeFS/CTapeOperation.h"
#include "FileSystems/TapeFS/FileSystemErrors.h"
#include "FileSystems/TapeFS/TimeHelpers.h"
#include "FileSystems/TarFile/CGenericTarFragment.h"
#include "FileSystems/TarFile/CTarFile.h"
#include "frame/CCatArchive.h"
#include "vnservice/CBlockBuffer.h"
#include "vnservice/ErrorGenerators.h"
#include "vnservice/Opcodes.h"
#include "win/CodePage.h"

#include <algorithm>
#include <string>
#include <utility>

namespace
{
// Posted, with its text, for an archive that the scan could not walk to its end (an error).
constexpr std::uint32_t EventArchiveUnwalked = 0xC008026A;

bool IsZeroBlock(const TarHeaderBlock& block)
{
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&block);
    return std::all_of(bytes, bytes + sizeof block, [](std::uint8_t byte) { return byte == 0; });
}
} // namespace

// Points the buffer at the pax record storage and then at the ustar block after the records, so
// one read fills both. bytes gets the buffer's byte count, or 0 when a step fails.
CStatus TargetPaxRecords(CBlockBuffer& buffer, CTarFile& tar, std::uint64_t& bytes)
{
    buffer.Clear();
    CStatus status = tar.AllocatePaxData();
    if (status.IsSuccess())
        status = buffer.Append(tar.PaxData.get(), tar.PaxLength, nullptr);
    if (status.IsSuccess())
        status = buffer.Append(&tar.Header[1], CTarFile::BlockBytes, nullptr);
    bytes = status.IsSuccess() ? buffer.GetByteCount() : 0;
    return status;
}

CTarScanStep::CTarScanStep(CTapeFileSystem& fileSystem, CTapeOperation& operation,
                           CTarGetOperationContext& context, const States& states)
    : CTapeScanStep(fileSystem, operation, context), ArchiveCounter(context.ArchiveCounter),
      TarContext(context), Next(states)
{
}

CStatus CTarScanStep::RunStep(std::uint32_t state)
{
    // Checked before the kept status, because a spacing that found no mark leaves a failure that
    // FileEndFound reads itself.
    if (state == Next.FileEndFound)
        return FileEndFound();
    // Any other failure kept from the last read ends the walk of the archive, unless the state
    // handles its failure itself.
    if (Operation.KeptStatus.Failed() && !TakesOwnFailure(state))
        return HeadersUnread();
    if (state == Next.HeaderRead)
        return HeaderRead();
    if (state == Next.PaxRead)
        return PaxRead();
    if (state == Next.SparseExtensionRead)
        return SparseExtensionRead();
    if (state == Next.ZeroBlockRead)
        return ZeroBlockRead();
    if (state == Next.ArchiveMarkPassed)
        return ArchiveMarkPassed();
    return RunState(state);
}

CStatus CTarScanStep::ReadHeader(std::uint32_t next)
{
    if (CStatus status = Operation.BlockBuffer->Append(&Tar().Header[0], CTarFile::BlockBytes, nullptr);
        status.Failed())
        return status;
    // The item starts at the header's block, which the read below takes before ScanPosition moves
    // on.
    Context.ItemStart = Context.ScanPosition;
    // The read's failure is left for the next step, which RunStep routes to HeadersUnread.
    Operation.StepTakesFailure = true;
    return ReadInto(CTarFile::BlockBytes, 1, next);
}

CStatus CTarScanStep::ReadFollowingHeader(std::uint64_t skip)
{
    Operation.BlockBuffer->Clear();
    if (CStatus status = Operation.BlockBuffer->Append(&Tar().Header[0], CTarFile::BlockBytes, nullptr);
        status.Failed())
        return status;
    return ReadHeaderBlocks(skip, CTarFile::BlockBytes, 1, Next.HeaderRead);
}

CStatus CTarScanStep::ReadHeaderBlocks(std::uint64_t skip, std::uint64_t bytes, std::uint64_t advance,
                                       std::uint32_t next)
{
    // What the read takes lies in the blocks the scan then moves over (pax records padded to a block before
    // the header after them): all of them must be there.
    if (CutAtFileMark(std::max(bytes, advance * CTarFile::BlockBytes), skip))
        return ArchiveCut("its headers");
    // The skipped blocks lie before what the read takes.
    Context.ScanPosition += skip;
    Operation.StepTakesFailure = true;
    return ReadInto(bytes, advance, next);
}

CStatus CTarScanStep::ReadInto(std::uint64_t bytes, std::uint64_t advance, std::uint32_t next)
{
    // The read takes its position now; the scan position moves on for the steps after it.
    Operation.ReadBlocks(Volume, bytes, Context.ScanPosition, next);
    Context.ScanPosition += advance;
    return CStatus::Success();
}

CStatus CTarScanStep::SpaceOverMark(std::uint32_t next)
{
    // The drive reports where it stopped when the spacing completes; the next step takes that over.
    Operation.NextState(Volume.SpaceMarksOperation(&Operation, Operation.ReplicaIndex, 1,
                                                   Context.ScanPosition, 1, &Operation.MarkReached),
                        next);
    return CStatus::Success();
}

CStatus CTarScanStep::ReadBlockAfterZero()
{
    // The block buffer still targets the header's first block.
    Operation.StepTakesFailure = true;
    // The block after the zero block lands in the same header target, and ZeroBlockRead checks
    // whether it is zero too.
    return ReadInto(CTarFile::BlockBytes, 1, Next.ZeroBlockRead);
}

CStatus CTarScanStep::HeaderRead()
{
    CTarFile& tar = Tar();
    // A zero block may open the archive's end.
    if (IsZeroBlock(tar.Header[0]))
        return ZeroBlockFound();
    if (CStatus status = tar.GetPaxDataLength(FileSystem.VolumeID, Context.ItemStart); status.Failed())
        return status;
    if (tar.PaxLength == 0)
        return HeaderWithoutRecords();
    PaxHeaderSeen();
    return ReadPaxRecords();
}

CStatus CTarScanStep::ReadPaxRecords()
{
    CTarFile& tar = Tar();
    std::uint64_t bytes = 0;
    if (CStatus status = TargetPaxRecords(*Operation.BlockBuffer, tar, bytes); status.Failed())
        return status;
    return ReadHeaderBlocks(0, std::uint64_t{tar.PaxLength} + CTarFile::BlockBytes,
                            CTarFile::BlocksFor(bytes), Next.PaxRead);
}

CStatus CTarScanStep::PaxRead()
{
    // The ustar block has come with the records: verified now.
    CTarFile& tar = Tar();
    if (CStatus status = tar.GetPaxDataLength(FileSystem.VolumeID, Context.ItemStart); status.Failed())
        return EntryUnreadable(status);
    CTarFile::PaxFollower follower = CTarFile::PaxFollower::Member;
    std::uint64_t skip = 0;
    if (CStatus status = tar.TakePaxFollower(FileSystem.VolumeID, Context.ItemStart, follower, skip);
        status.Failed())
        return EntryUnreadable(status);
    switch (follower)
    {
    case CTarFile::PaxFollower::Member:
        break;
    case CTarFile::PaxFollower::PaxHeader:
        // Another pax header of the same member, as GNU tar and bsdtar read it.
        return tar.PaxLength == 0 ? ReadFollowingHeader() : ReadPaxRecords();
    case CTarFile::PaxFollower::GlobalHeader:
        Operation.BlockBuffer->Clear();
        if (CStatus status = Operation.BlockBuffer->Append(&tar.Header[1], CTarFile::BlockBytes, nullptr);
            status.Failed())
            return EntryUnreadable(status);
        // skip, from TakePaxFollower, moves over blocks before the next header block. That block
        // is read into Header[1], and PaxRead looks again at what follows it.
        return ReadHeaderBlocks(skip, CTarFile::BlockBytes, 1, Next.PaxRead);
    }
    return MemberHeaderRead();
}

CStatus CTarScanStep::HeadersUnread()
{
    // The kept failure is taken and reset, so later steps do not see it again.
    return ArchiveUnwalked(std::exchange(Operation.KeptStatus, CStatus::Success()));
}

CStatus CTarScanStep::ArchiveUnwalked(const CStatus& unread)
{
    // Only a block that cannot be read leaves the archive for the next file mark; any other
    // failure is returned as it stands.
    if (!IsUnreadableBlock(unread))
        return unread;
    return LeaveArchive("where a header or its end was due (" + unread.ToString() + ")");
}

CStatus CTarScanStep::LeaveArchive(const std::string& where)
{
    PostNote(EventArchiveUnwalked, "the archive cannot be walked on from " +
                                       std::to_string(Context.ItemStart) + ", " + where +
                                       ": nothing of it from there on is catalogued, and the scan goes on at "
                                       "the next file mark");
    // Every read of the item's headers lies at or after its start: the mark found from there is the first
    // after the block that did not read, and the item's start stays before the next item's.
    Context.ScanPosition = Context.ItemStart;
    // ArchiveMarkPassed then records an archive end from ItemStart to the mark.
    return SpaceOverMark(Next.ArchiveMarkPassed);
}

bool CTarScanStep::FileEndDue() const
{
    // The end is learnt again once the scan has moved past the end learnt before.
    return !TarContext.FileEndKnown || Context.ScanPosition > TarContext.FileEnd;
}

CStatus CTarScanStep::FindFileEnd()
{
    // A spacing that finds no mark is kept as a failure for FileEndFound, which takes it to mean
    // that no mark was found.
    Operation.StepTakesFailure = true;
    return SpaceOverMark(Next.FileEndFound);
}

CStatus CTarScanStep::FileEndFound()
{
    const std::uint64_t lastWritten = Medium->LastWrittenBlock;
    TarContext.FileEndKnown = true;
    // A successful spacing means the drive found the mark; the kept status is reset either way.
    TarContext.FileMarkFound = std::exchange(Operation.KeptStatus, CStatus::Success()).IsSuccess();
    // Without a mark, the end is the last written block less what AdjustToPhysicalBlockBoundary(1,
    // true) gives, and never below zero.
    TarContext.FileEnd =
        TarContext.FileMarkFound
            ? Medium->MarkDataEnd()
            : lastWritten - std::min(lastWritten, Medium->AdjustToPhysicalBlockBoundary(1, true));
    TarContext.FileEndBytes =
        TarContext.FileMarkFound ? Medium->MarkDataBytes : TarContext.FileEnd * Medium->GetLogicalBlockSize();
    // Data follow the file when the mark reached lies before the last written block.
    TarContext.DataAfterFile = TarContext.FileMarkFound && Operation.MarkReached < lastWritten;
    return ItemInFile();
}

bool CTarScanStep::EndsInsideBlock() const
{
    // For example, a FileEndBytes of 10000 with a 512-byte logical block leaves 272 bytes in the
    // last block, so this is true.
    return TarContext.FileMarkFound && TarContext.FileEndBytes % Medium->GetLogicalBlockSize() != 0;
}

bool CTarScanStep::CutAtFileMark(std::uint64_t bytes, std::uint64_t skip) const
{
    // A read is cut only where data follow the file or the file ends inside a block; otherwise
    // nothing here stops a read past FileEndBytes.
    return (TarContext.DataAfterFile || EndsInsideBlock()) &&
           (Context.ScanPosition + skip) * Medium->GetLogicalBlockSize() + bytes > TarContext.FileEndBytes;
}

CStatus CTarScanStep::ArchiveCut(const std::string& what)
{
    // Without data after the file, only EndsInsideBlock can have made the cut, so block FileEnd -
    // 1 is the partial one.
    if (!TarContext.DataAfterFile)
        return LeaveArchive("where " + what + " run past the end of the tape's data, inside block " +
                            std::to_string(TarContext.FileEnd - 1) + " (the archive is cut there)");
    return LeaveArchive("where " + what + " run past the file mark that ends its tape file at " +
                        std::to_string(TarContext.FileEnd) +
                        ", data following it (the archive is cut there)");
}

bool CTarScanStep::HeaderPastBlockCut() const
{
    // True when the block at ScanPosition is the partial last block or lies past it. For example,
    // with FileEnd 20 and ScanPosition 19, the header would be block 19, the partial one.
    return EndsInsideBlock() && Context.ScanPosition + 1 >= TarContext.FileEnd;
}

CStatus CTarScanStep::ArchiveCutInsideBlock()
{
    // The item starts at the block that cannot be read whole, so the note and the archive end
    // begin there.
    Context.ItemStart = Context.ScanPosition;
    return LeaveArchive("where its tape file's data end inside block " +
                        std::to_string(TarContext.FileEnd - 1) + " (the archive is cut there)");
}

CStatus CTarScanStep::MemberHeaderRead()
{
    CTarFile& tar = Tar();
    // Only an old GNU sparse header ('S') whose flag says an extension block follows has more
    // blocks before the member's data.
    if (tar.UstarBlock().Typeflag != 'S' || !CSparseMap::GnuExtensionFollows(tar.UstarBlock(), false))
        return HandleEntry();
    Operation.BlockBuffer->Clear();
    if (CStatus status = Operation.BlockBuffer->Append(&tar.SparseExtension, CTarFile::BlockBytes, nullptr);
        status.Failed())
        return EntryUnreadable(status);
    // Extension blocks are read only to move the scan past them, each one into the same
    // SparseExtension block.
    return ReadHeaderBlocks(0, CTarFile::BlockBytes, 1, Next.SparseExtensionRead);
}

CStatus CTarScanStep::SparseExtensionRead()
{
    // The buffer still targets the extension block.
    if (CSparseMap::GnuExtensionFollows(Tar().SparseExtension, true))
        return ReadHeaderBlocks(0, CTarFile::BlockBytes, 1, Next.SparseExtensionRead);
    return HandleEntry();
}

CStatus CTarScanStep::HandleEntry()
{
    CFileName name;
    // The name is read in the system OEM code page.
    if (CStatus status = Tar().GetName(CP_OEMCP, name); status.Failed())
        return EntryUnreadable(status);
    return HandleMember(name);
}

CStatus CTarScanStep::HandleMember(const CFileName& name)
{
    CTarFile& tar = Tar();
    std::int64_t time = 0;
    if (CStatus status = tar.GetCatalogueTime(FileSystem.VolumeID, time); status.Failed())
        return Finish(status);
    const std::uint64_t fileTime = TimeToFileTime(time);
    if (tar.UstarBlock().Typeflag == '5')
    {
        Item.Opcode = ItemDirectory;
        Item.ClearParameters();
        Item.AnchoredFileName = name;
        Item.SetItemSubCode(SubCodeNone);
        Item.ItemPosition() = Context.ItemStart;
        // A directory item carries the file time in its size field and has no data to move over.
        Item.ItemSize() = fileTime;
        return Finish(CStatus::Success());
    }
    std::uint64_t size = 0;
    if (CStatus status = tar.GetSize(FileSystem.VolumeID, size); status.Failed())
        return Finish(status);
    // The size of the data on tape is checked before it is used to test a cut or to move
    // ScanPosition.
    if (CStatus status = CheckData(name, size); status.Failed())
        return Finish(status);
    if (CutAtFileMark(size))
        return ArchiveCut("the data of \"" + name.ToUtf8() + "\"");
    std::uint64_t fileSize = 0;
    // The size catalogued for the file comes from GetFileSize, apart from the size of the data on
    // tape that positions the scan.
    if (CStatus status = tar.GetFileSize(FileSystem.VolumeID, fileSize); status.Failed())
        return Finish(status);
    CGenericTarFragment fragment;
    if (CStatus status = FillMemberFile(name, fileSize, fileTime, fragment); status.Failed())
        return Finish(status);
    return FileFound(name, size, fragment);
}

CStatus CTarScanStep::CheckData(const CFileName&, std::uint64_t size)
{
    // A volume's bytes are numbered in 63 bits, as every writer's file offsets are: a member whose data
    // would end past them cannot have been written, and its size is damage, not a file that continues.
    constexpr std::uint64_t lastPosition = (std::uint64_t{1} << 63) / CTarFile::BlockBytes;
    // lastPosition is 2^63 / 512 = 2^54 blocks. At ScanPosition 2^54 - 10 a member may take at
    // most 10 blocks, and the min keeps the subtraction from wrapping when ScanPosition lies past
    // lastPosition.
    if (CTarFile::BlocksFor(size) <= lastPosition - std::min(lastPosition, Context.ScanPosition))
        return CStatus::Success();
    return CErrorGenFileSystem(FileSystem.OpsSource, __LINE__, ErrorImpossibleSize, FileSystem.VolumeID,
                               {FormatParameter("%I64u", Context.ItemStart), FormatParameter("%I64u", size)});
}

CStatus CTarScanStep::FillMemberFile(const CFileName& name, std::uint64_t size, std::uint64_t fileTime,
                                     CGenericTarFragment& fragment)
{
    fragment.Name = name;
    fragment.Size = size;
    fragment.StartPosition = Context.ItemStart;
    fragment.Time = fileTime;
    if (CStatus status =
            FileSystem.AnalyseForeignFile(fragment, Catalogue, FileSystem.BlockSize, 1, 0, nullptr, false);
        status.Failed())
        return status;
    const CFileName path = fragment.GetFileName();
    const CCatArchive record(Context.ItemStart, path.GetText(), size, fileTime, fragment.SegmentIndex,
                             fragment.OrderKey1, fragment.OrderKey2);
    return FillFile(path, record, 0, fileTime);
}

CStatus CTarScanStep::FileFound(const CFileName&, std::uint64_t size, const CGenericTarFragment&)
{
    // Only the data are skipped here, because the reads that took the header blocks already moved
    // ScanPosition past them.
    Context.ScanPosition += CTarFile::BlocksFor(size);
    return Finish(CStatus::Success());
}

CStatus CTarScanStep::ZeroBlockRead()
{
    if (!IsZeroBlock(Tar().Header[0]))
        return ArchiveEndNotZero();
    // The block after a zero block is zero too, so the archive ends, and the scan spaces over the
    // mark that closes its tape file.
    return SpaceOverMark(Next.ArchiveMarkPassed);
}

CStatus CTarScanStep::ArchiveMarkPassed()
{
    // The scan goes on after the mark the drive reached, and the archive end reaches up to there.
    Context.ScanPosition = Operation.MarkReached;
    FillArchiveEnd(Context.ScanPosition);
    return Finish(CStatus::Success());
}

void CTarScanStep::FillArchiveEnd(std::uint64_t itemEnd)
{
    Item.Opcode = ItemArchiveEnd;
    Item.ClearParameters();
    Item.SetItemSubCode(SubCodeArchiveEnd);
    Item.ItemPosition() = Context.ItemStart;
    // Positions are in 512-byte blocks: an archive end from block 100 to block 120 is 10240 bytes.
    Item.ItemSize() = (itemEnd - Context.ItemStart) * 512;
    // The counter is incremented before it is stored, so the first archive end carries the value
    // the counter started at plus one.
    Item.ItemCounter() = ++ArchiveCounter;
}
