// The scan of generic TAR tapes: each GetNextItem operation reads one entry (a pax or GNU long-name
// extension, then the member's header) and hands it back as a file, a directory or the end of an archive.
// Only headers are read (and whether a file mark stands where the volume's closing mark may, or after a
// zero block); data blocks are passed over by position, but for the few blocks that open a volume of a
// GNU multi-volume set, which tell a member's own header from its data (CVolumeStartProbe). For a file the
// scan records its extents in the catalogue, cut where the volume ends, so that a restore can find them
// and follow the file onto the next volume.
#include "FileSystems/TapeFS/FileSystemErrors.h"
#include "FileSystems/TarFile/CGenericTarFile.h"
#include "FileSystems/TarFile/CGenericTarFragment.h"
#include "FileSystems/TarFile/TarScanStep.h"
#include "FileSystems/TarReelFS/CGenericTarFileSystem.h"
#include "FileSystems/TarReelFS/CGenericTarFileSystemOperation.h"
#include "FileSystems/TarReelFS/CGenericTarGetOperationContext.h"
#include "FileSystems/TarReelFS/GenericTarRecognition.h"
#include "FileSystems/TarReelFS/GenericTarVolumeStart.h"
#include "frame/CCatExtent.h"
#include "frame/CCatSync.h"
#include "pagelist/CFileListInternal.h"
#include "vnservice/CBlockBuffer.h"
#include "vnservice/CEventLog.h"
#include "vnservice/CSystem.h"
#include "vnservice/ErrorGenerators.h"
#include "win/Allocation.h"
#include "win/CodePage.h"

#include <algorithm>
#include <string>
#include <utility>

namespace
{
constexpr char Source[] = "GenericTarOps";

enum State : std::uint32_t
{
    StartItem = 0,
    FirstHeader = 1,
    HeaderRead = 2,
    PaxRead = 3,
    ZeroBlockRead = 5,
    ArchiveMarkPassed = 6,
    VolumeMarkPassed = 7,
    SparseExtensionRead = 8,
    LastBlockRead = 9,
    ClosingBlockRead = 10,
    BlockAfterZeroRead = 11,
    ProbeRead = 12,
    HeaderBlocksMarkRead = 13,
    ProbeEndFound = 14,
    FileEndFound = 15,
};

// Posted, with the text below, when a zero block and then a file mark end an archive.
constexpr std::uint32_t EventLoneZeroBlock = 0x40080267;

// The states in which the shared TAR steps go on.
constexpr CTarScanStep::States SharedStates = {State::HeaderRead,          State::PaxRead,
                                               State::ZeroBlockRead,       State::ArchiveMarkPassed,
                                               State::SparseExtensionRead, State::FileEndFound};

// One step of a scan operation: the shared TAR steps, and GNU long names, continuation entries, the
// extents of each file and the mark that closes a volume.
class GenericTarScanStep : public CTarLayoutScanStep<CGenericTarFileSystem, CGenericTarFileSystemOperation,
                                                     CGenericTarGetOperationContext>
{
public:
    GenericTarScanStep(CGenericTarFileSystem& fileSystem, CGenericTarFileSystemOperation& operation)
        : CTarLayoutScanStep(fileSystem, operation, SharedStates)
    {
    }

private:
    CStatus RunState(std::uint32_t state) override;
    // The probe's reads and its look for the mark that closes the volume's tape file.
    bool TakesOwnFailure(std::uint32_t state) const override
    {
        return state == State::ProbeRead || state == State::ProbeEndFound;
    }
    CStatus HeaderWithoutRecords() override;
    void PaxHeaderSeen() override { SetStandard(1); }
    CStatus HandleEntry() override;
    CStatus EntryUnreadable(const CStatus& failure) override { return Finish(failure); }
    CStatus FileFound(const CFileName& name, std::uint64_t size,
                      const CGenericTarFragment& fragment) override;
    CStatus ZeroBlockFound() override;
    CStatus ArchiveEndNotZero() const override;
    // Where the blocks would reach the volume's closing mark, looks whether the mark stands there first.
    CStatus ReadHeaderBlocks(std::uint64_t skip, std::uint64_t bytes, std::uint64_t advance,
                             std::uint32_t next) override;

    CStatus StartItem();
    // Where the item starts at the tape file's end, the mark there ends the archive: GNU tar opens the
    // next volume there, and an archive written without its end-of-archive blocks ends so too.
    CStatus ItemInFile() override;
    // A header was due where the closing mark may stand: the mark ends the volume's archive (a
    // multi-volume writer goes on on the next volume); data there (an image cut short) are read as the
    // header.
    CStatus ClosingBlockRead();
    // A mark after a zero block ends the archive, as GNU tar takes it (a multi-volume writer leaves the
    // second zero block to the next volume, or none at all); a block there is read as the second one.
    CStatus BlockAfterZeroRead();
    // Where an entry's headers would reach the closing mark: the mark ends the volume's archive, as where
    // a header is due there (GNU tar opens the next volume with a continuation, then the entry's headers
    // again or what is left of them); after a sparse member's header, whose map goes on on the next
    // volume before its data, the member is catalogued here, its data running on there. Data there are
    // read as the headers.
    CStatus HeaderBlocksMarkRead();
    // The first header of the volume's entries has been read: where it is no header, the blocks before
    // the first one are probed; else it is kept as the lead the tape is known by.
    CStatus FirstHeaderRead();
    // Once the first member of the volume is read (null: none before the archive ends, or the
    // continuation carries data), the tape's signature goes into this replica's slot of the catalogue
    // header, where recognition looks for it. A signature that cannot be had leaves the slot.
    CStatus StoreSignature(const CGenericTarFile* member);
    CStatus VolumeMarkPassed();
    // A continuation entry: the blocks after it tell whether it carries the rest of a member begun on the
    // volume before, or stands before the member's own header (CVolumeStartProbe).
    CStatus HandleContinuation(const CFileName& name);
    // The tape's first block is no header: a volume of a GNU set may open with the rest of a long name or
    // link target, its first header after them.
    CStatus ProbeFirstBlock();
    // Before a probe from the scan position, looks for the mark that closes the volume's tape file.
    CStatus FindProbeEnd();
    // The probe starts, told where that mark stands, or where the drive found none, the closing mark: it
    // looks at no block from there on. GNU tar writes the rest of a map whole on the volume after the
    // continuation (a map whose last block is not on it is none), and entries without data up to the
    // mark are all this volume holds before the member's header.
    CStatus ProbeEndFound();
    CStatus ReadProbeBlocks();
    // The probe takes what the read brought; a block that does not read is an outcome for it too (after
    // a continuation whose member began on the volume before, the member's data; where it would tell
    // more, the archive is not walked on from the continuation, as where a header is due), any other
    // failure of the read ends the scan.
    CStatus ProbeBlocksRead();
    CStatus ProbeVerdict(CVolumeStartProbe::Verdict verdict);
    CStatus ProbeDataFollow();
    // No layout GNU tar writes fits what follows the continuation, or the volume does not tell which
    // does: the scan ends with the reason.
    CStatus ProbeUnfollowed();
    // What opens the volume or follows the continuation is passed over, with what is left of a long name
    // or link target begun on the volume before: the item is the first entry after them, read from its
    // header on, under that long name when those blocks hold it whole.
    CStatus PassToEntries();
    // Records the data of the continuation whose header is the first block, after `mapBlocks` blocks of
    // the member's sparse map, or of blocks that may be its map or its data (`mayBeData`).
    CStatus ContinuationCarriesData(std::uint64_t mapBlocks, bool mayBeData);
    // Records the data of the continuation whose header is the first block, of the member `name`.
    CStatus RecordContinuation(const CFileName& name);

    // The data blocks of an entry whose header ends at the scan position that lie on this volume: all
    // of them, or those up to the volume's closing mark when the data run past the volume. `closingMark`:
    // the mark that closes the volume takes its last physical block (false only where the drive found
    // data there: an image cut short, or one that ends at its end-of-medium word with no mark).
    struct DataSpan
    {
        std::uint64_t Blocks;
        bool RunsPastVolume;
    };
    DataSpan DataOnVolume(std::uint64_t blocks, bool closingMark = true) const;
    // Records the entry's data on this volume; first, where they would end in the volume's last physical
    // block, reads what stands there: the closing mark, and they run on onto the next volume, or data.
    CStatus RecordData(const TarDataEntry& entry);
    CStatus LastBlockRead();
    // Records the entry's data on this volume as its extent and moves past them; completes the item, or,
    // when the data run past the volume, spaces over the closing mark first.
    CStatus RecordSpan(const TarDataEntry& entry, const DataSpan& span);
    CStatus AddExtent(const CFileName& name, std::uint64_t bytes, std::uint32_t segmentIndex,
                      std::uint32_t orderKey1, std::uint32_t orderKey2);
    void SetStandard(std::int32_t standard);
};

CStatus GenericTarScanStep::RunState(std::uint32_t state)
{
    switch (state)
    {
    case State::StartItem:
        return StartItem();
    case State::FirstHeader:
        return FirstHeaderRead();
    case State::VolumeMarkPassed:
        return VolumeMarkPassed();
    case State::LastBlockRead:
        return LastBlockRead();
    case State::ClosingBlockRead:
        return ClosingBlockRead();
    case State::BlockAfterZeroRead:
        return BlockAfterZeroRead();
    case State::ProbeRead:
        return ProbeBlocksRead();
    case State::HeaderBlocksMarkRead:
        return HeaderBlocksMarkRead();
    case State::ProbeEndFound:
        return ProbeEndFound();
    default:
        return FileSystem.UnknownState(state, __LINE__);
    }
}

CStatus GenericTarScanStep::StartItem()
{
    if (CStatus status = CreateBlockBuffer(); status.Failed())
        return status;
    LayoutOperation.TarFile.reset(NewNoThrow<CGenericTarFile>());
    if (!LayoutOperation.TarFile)
        return CErrorGenMemory(Source, __LINE__, sizeof(CGenericTarFile));
    return FileEndDue() ? FindFileEnd() : ItemInFile();
}

CStatus GenericTarScanStep::ItemInFile()
{
    if (Context.ScanPosition == 0)
        return ReadHeader(State::FirstHeader);
    if (HeaderPastBlockCut())
        return ArchiveCutInsideBlock();
    if (Context.ScanPosition == LayoutContext.FileEnd)
    {
        Context.ItemStart = Context.ScanPosition;
        ReadMark(Context.ScanPosition, State::ClosingBlockRead);
        return CStatus::Success();
    }
    return ReadHeader(State::HeaderRead);
}

CStatus GenericTarScanStep::ClosingBlockRead()
{
    if (Medium->AtFileMark == 1)
        return SpaceOverMark(State::ArchiveMarkPassed);
    return ReadHeader(State::HeaderRead);
}

CStatus GenericTarScanStep::ZeroBlockFound()
{
    if (CStatus status = StoreSignature(nullptr); status.Failed())
        return status;
    ReadMark(Context.ScanPosition, State::BlockAfterZeroRead);
    return CStatus::Success();
}

CStatus GenericTarScanStep::BlockAfterZeroRead()
{
    // The block after it may be one the tape file's data end inside: no second zero block, nor anything
    // of the archive, which the first has ended.
    if (Medium->AtFileMark != 1 && !HeaderPastBlockCut())
        return ReadBlockAfterZero();
    PostNote(EventLoneZeroBlock,
             "the archive ends in a lone zero block at " + std::to_string(Context.ScanPosition - 1) +
                 (Medium->AtFileMark == 1 ? ", followed by the file mark"
                                          : ", followed by the end of its tape file's data"));
    return SpaceOverMark(State::ArchiveMarkPassed);
}

CStatus GenericTarScanStep::ReadHeaderBlocks(std::uint64_t skip, std::uint64_t bytes, std::uint64_t advance,
                                             std::uint32_t next)
{
    const std::uint64_t closing = LayoutContext.FileEnd;
    const std::uint64_t end = Context.ScanPosition + skip + CTarFile::BlocksFor(bytes);
    if (LayoutContext.DataAfterFile || EndsInsideBlock() || Context.ScanPosition > closing || end <= closing)
        return CTarScanStep::ReadHeaderBlocks(skip, bytes, advance, next);
    LayoutOperation.PendingHeaderRead = {skip, bytes, advance, next};
    ReadMark(closing, State::HeaderBlocksMarkRead);
    return CStatus::Success();
}

CStatus GenericTarScanStep::HeaderBlocksMarkRead()
{
    const PendingRead read = LayoutOperation.PendingHeaderRead;
    if (Medium->AtFileMark != 1)
        return CTarScanStep::ReadHeaderBlocks(read.Skip, read.Bytes, read.Advance, read.Next);
    Context.ScanPosition = LayoutContext.FileEnd;
    if (read.Next == State::SparseExtensionRead)
        return HandleEntry();
    return SpaceOverMark(State::ArchiveMarkPassed);
}

CStatus GenericTarScanStep::FirstHeaderRead()
{
    const TarHeaderBlock& first = LayoutOperation.TarFile->Header[0];
    if (Context.ItemStart == 0 && CTarFile::VerifyHeader(first) != 0)
        return ProbeFirstBlock();
    LayoutContext.Lead = first;
    return HeaderRead();
}

CStatus GenericTarScanStep::StoreSignature(const CGenericTarFile* member)
{
    if (LayoutContext.LabelStored)
        return CStatus::Success();
    LayoutContext.LabelStored = true;
    if (MakeTapeSignature(LayoutOperation, LayoutContext.Lead, member).Failed())
        return CStatus::Success();
    return StoreLabelId(LayoutOperation.LabelId, false);
}

void GenericTarScanStep::SetStandard(std::int32_t standard)
{
    if (LayoutFileSystem.Standard != 0)
        return;
    LayoutFileSystem.Standard = standard;
    CEventLog::LogStatus(FileSystem.System->SaveState());
}

CStatus GenericTarScanStep::HeaderWithoutRecords()
{
    // A GNU long name, held for the member whose header follows it; a long link target or a pax global
    // header (which Python's tarfile writes first, and GNU tar on each volume of a POSIX set), passed
    // over, a long name read before staying with the member.
    CGenericTarFile& tar = *LayoutOperation.TarFile;
    if (!CGenericTarFile::LeadsToNextHeader(tar.Header[0]))
        return MemberHeaderRead();
    SetStandard(tar.Header[0].Typeflag == 'g' ? 1 : 2);
    std::uint64_t skip = 0;
    std::uint64_t bytes = 0;
    if (CStatus status = tar.TargetExtensionRead(*Operation.BlockBuffer, FileSystem.VolumeID,
                                                 Context.ItemStart, skip, bytes);
        status.Failed())
        return status;
    return ReadHeaderBlocks(skip, bytes, CTarFile::BlocksFor(bytes), State::HeaderRead);
}

CStatus GenericTarScanStep::ArchiveEndNotZero() const
{
    return CErrorGenFileSystem(Source, __LINE__, ErrorArchiveEndNotZero, FileSystem.VolumeID,
                               {FormatParameter("%I64u", Context.ScanPosition - 1)});
}

CStatus GenericTarScanStep::VolumeMarkPassed()
{
    Context.ScanPosition = Operation.MarkReached;
    const std::uint64_t physical = Medium->AdjustToPhysicalBlockBoundary(1, true);
    if (Context.ScanPosition != Medium->AdjustToPhysicalBlockBoundary(LayoutContext.DataEnd, true) + physical)
        return CErrorGenFileSystem(Source, __LINE__, ErrorMarkMisplaced, FileSystem.VolumeID,
                                   {FormatParameter("%I64u", Context.ScanPosition)});
    ++ArchiveCounter;
    if (Catalogue)
    {
        CCatSync sync(LayoutContext.DataEnd, physical * 512, ArchiveCounter);
        if (std::uint32_t error = Catalogue->Append(sync))
            return CErrorNumber::OsError(Source, __LINE__, error);
    }
    return Finish(CStatus::Success());
}

CStatus GenericTarScanStep::HandleEntry()
{
    CFileName name;
    CGenericTarFile& tar = *LayoutOperation.TarFile;
    // The first member of the volume's first archive; where that archive could not be walked to it (a
    // block that does not read among its headers), none, as recognition takes it.
    if (tar.FirstBlock().Typeflag != 'M')
        if (CStatus status = StoreSignature(ArchiveCounter == 0 ? &tar : nullptr); status.Failed())
            return Finish(status);
    if (CStatus status = tar.GetName(CP_OEMCP, name); status.Failed())
        return Finish(status);
    if (tar.FirstBlock().Typeflag == 'M')
        return HandleContinuation(name);
    return HandleMember(name);
}

CStatus GenericTarScanStep::HandleContinuation(const CFileName& name)
{
    // The locator looks for the rest of a file begun on the volume before under these keys.
    SetStandard(2);
    std::uint64_t offset = 0;
    if (!CGenericTarFile::ReadContinuationOffset(LayoutOperation.TarFile->Header[0], offset))
        return RecordContinuation(name);
    return FindProbeEnd();
}

CStatus GenericTarScanStep::ProbeFirstBlock()
{
    Context.ScanPosition = 0;
    return FindProbeEnd();
}

CStatus GenericTarScanStep::FindProbeEnd()
{
    Operation.StepTakesFailure = true;
    SpaceToVolumeEnd(LayoutOperation, Volume, Context.ScanPosition, State::ProbeEndFound);
    return CStatus::Success();
}

CStatus GenericTarScanStep::ProbeEndFound()
{
    const bool markPassed = std::exchange(Operation.KeptStatus, CStatus::Success()).IsSuccess();
    CVolumeStartProbe::Verdict verdict = CVolumeStartProbe::Verdict::DataFollow;
    if (CStatus status =
            StartProbe(LayoutOperation, Source, *Medium, Context.ScanPosition, markPassed, verdict);
        status.Failed())
        return Finish(status);
    return ProbeVerdict(verdict);
}

CStatus GenericTarScanStep::ProbeBlocksRead()
{
    if (Operation.KeptStatus.IsSuccess())
        return ProbeVerdict(LayoutOperation.Probe->Take(LayoutOperation.ProbeDelivered));
    const CStatus unread = std::exchange(Operation.KeptStatus, CStatus::Success());
    if (!IsUnreadableBlock(unread))
        return Finish(unread);
    const CVolumeStartProbe::Verdict verdict = LayoutOperation.Probe->BlockUnread();
    if (verdict == CVolumeStartProbe::Verdict::Unfollowed &&
        LayoutOperation.Probe->Why() == CVolumeStartProbe::Problem::BlockUnread)
    {
        // The block may hold the member's own header, or tell where its data end: as where a header is due.
        LayoutOperation.Probe.reset();
        return ArchiveUnwalked(unread);
    }
    return ProbeVerdict(verdict);
}

CStatus GenericTarScanStep::ReadProbeBlocks()
{
    Operation.StepTakesFailure = true;
    if (CStatus status = ReadForProbe(LayoutOperation, Volume, Context.ScanPosition, State::ProbeRead);
        status.Failed())
        return Finish(status);
    return CStatus::Success();
}

CStatus GenericTarScanStep::ProbeVerdict(CVolumeStartProbe::Verdict verdict)
{
    switch (verdict)
    {
    case CVolumeStartProbe::Verdict::ReadMore:
        return ReadProbeBlocks();
    case CVolumeStartProbe::Verdict::EntriesFollow:
        return PassToEntries();
    case CVolumeStartProbe::Verdict::MapOrData:
        return ContinuationCarriesData(LayoutOperation.Probe->MapBlocks(), true);
    case CVolumeStartProbe::Verdict::Unfollowed:
        return ProbeUnfollowed();
    case CVolumeStartProbe::Verdict::DataFollow:
        break;
    }
    return ProbeDataFollow();
}

CStatus GenericTarScanStep::ProbeUnfollowed()
{
    const std::unique_ptr<CVolumeStartProbe> probe = std::move(LayoutOperation.Probe);
    CFileName name;
    if (CStatus status = LayoutOperation.TarFile->GetName(CP_OEMCP, name); status.Failed())
        return Finish(status);
    const std::string member = "the continuation of \"" + name.ToUtf8() + "\"";
    std::string why;
    switch (probe->Why())
    {
    case CVolumeStartProbe::Problem::MapOrDataDiffer:
        why = "the blocks after " + member +
              " may be the rest of its sparse map or its data, and the entries after it differ as they are "
              "taken: the volume alone does not tell";
        break;
    case CVolumeStartProbe::Problem::EntriesOrData:
        why = "the entries after " + member +
              " may be ones GNU tar wrote before the member's own header, or the member's data, which fit "
              "there too (an archive as a member's data holds such entries): the volume alone does not tell";
        break;
    default:
        why = "after " + member +
              ", neither its data nor the entries GNU tar writes before a member's header fit the blocks "
              "that follow";
        break;
    }
    return Finish(CErrorGenFileSystem(Source, __LINE__, ErrorVolumeStart, FileSystem.VolumeID, {why}));
}

CStatus GenericTarScanStep::ProbeDataFollow()
{
    if (LayoutOperation.Probe->AfterContinuation())
        return ContinuationCarriesData(LayoutOperation.Probe->MapBlocks(), false);
    LayoutOperation.Probe.reset();
    // The volume's first block is no header after all: read as one, it fails.
    Context.ScanPosition = 1;
    return HeaderRead();
}

CStatus GenericTarScanStep::PassToEntries()
{
    const bool volumeStart = !LayoutOperation.Probe->AfterContinuation();
    std::uint64_t tailBlocks = 0;
    if (CStatus status = EnterEntries(LayoutOperation, Source, tailBlocks); status.Failed())
        return Finish(status);
    Context.ScanPosition += tailBlocks;
    Operation.BlockBuffer->Clear();
    return ReadHeader(volumeStart ? State::FirstHeader : State::HeaderRead);
}

CStatus GenericTarScanStep::ContinuationCarriesData(std::uint64_t mapBlocks, bool mayBeData)
{
    LayoutOperation.Probe.reset();
    CFileName name;
    if (CStatus status = LayoutOperation.TarFile->GetName(CP_OEMCP, name); status.Failed())
        return Finish(status);
    if (mapBlocks > 0)
    {
        // The rest of the member's sparse map opens its part here: an extent of no blocks marks where,
        // for the restore to read it from; the data follow. Where the blocks may be its data instead,
        // an extent that starts at the mark holds them, which the restore takes for data unless the
        // member's own header says that its map goes on here.
        if (CStatus status = AddExtent(name, 0, 1, AnyKey, AnyKey); status.Failed())
            return Finish(status);
        if (mayBeData)
            if (CStatus status = AddExtent(name, mapBlocks * 512, 1, AnyKey, AnyKey); status.Failed())
                return Finish(status);
        Context.ScanPosition += mapBlocks;
    }
    return RecordContinuation(name);
}

CStatus GenericTarScanStep::RecordContinuation(const CFileName& name)
{
    if (CStatus status = StoreSignature(nullptr); status.Failed())
        return Finish(status);
    std::uint64_t size = 0;
    if (CStatus status = LayoutOperation.TarFile->GetSize(FileSystem.VolumeID, size); status.Failed())
        return Finish(status);
    if (CStatus status = CheckData(name, size); status.Failed())
        return Finish(status);
    if (CutAtFileMark(size))
        return ArchiveCut("the data of the continuation of \"" + name.ToUtf8() + "\"");
    return RecordData({name, size, 1, AnyKey, AnyKey, true});
}

CStatus GenericTarScanStep::FileFound(const CFileName& name, std::uint64_t size,
                                      const CGenericTarFragment& fragment)
{
    return RecordData({name, size, fragment.SegmentIndex, fragment.OrderKey1, fragment.OrderKey2, false});
}

GenericTarScanStep::DataSpan GenericTarScanStep::DataOnVolume(std::uint64_t blocks, bool closingMark) const
{
    // Where the drive found the mark, the data end where it says; else one physical block before the last
    // written block, where the mark that closes the volume may lie.
    const std::uint64_t physical = Medium->AdjustToPhysicalBlockBoundary(1, true);
    const std::uint64_t end = Context.ScanPosition + blocks;
    if (LayoutContext.FileMarkFound
            ? end <= LayoutContext.FileEnd
            : Medium->AdjustToPhysicalBlockBoundary(end, true) + (closingMark ? physical : 0) <=
                  Medium->LastWrittenBlock)
        return {blocks, false};
    // A header that already stands at the volume's end leaves no data here.
    const std::uint64_t dataEnd = std::max(Context.ScanPosition, LayoutContext.FileEnd);
    return {std::min(dataEnd - Context.ScanPosition, blocks), true};
}

CStatus GenericTarScanStep::RecordData(const TarDataEntry& entry)
{
    const std::uint64_t blocks = CTarFile::BlocksFor(entry.Size);
    const DataSpan span = DataOnVolume(blocks);
    if (span.RunsPastVolume && !LayoutContext.FileMarkFound && !DataOnVolume(blocks, false).RunsPastVolume)
    {
        LayoutOperation.PendingEntry = entry;
        ReadMark(LayoutContext.FileEnd, State::LastBlockRead);
        return CStatus::Success();
    }
    return RecordSpan(entry, span);
}

CStatus GenericTarScanStep::LastBlockRead()
{
    const TarDataEntry& entry = LayoutOperation.PendingEntry;
    return RecordSpan(entry, DataOnVolume(CTarFile::BlocksFor(entry.Size), Medium->AtFileMark == 1));
}

CStatus GenericTarScanStep::RecordSpan(const TarDataEntry& entry, const DataSpan& span)
{
    if (entry.Continuation)
        FillArchiveEnd(Context.ScanPosition + span.Blocks);
    if (!span.RunsPastVolume)
    {
        CStatus status =
            AddExtent(entry.Name, entry.Size, entry.SegmentIndex, entry.OrderKey1, entry.OrderKey2);
        Context.ScanPosition += span.Blocks;
        return Finish(status);
    }
    if (CStatus status =
            AddExtent(entry.Name, span.Blocks * 512, entry.SegmentIndex, entry.OrderKey1, entry.OrderKey2);
        status.Failed())
        return Finish(status);
    Context.ScanPosition += span.Blocks;
    LayoutContext.DataEnd = Context.ScanPosition;
    return SpaceOverMark(State::VolumeMarkPassed);
}

CStatus GenericTarScanStep::AddExtent(const CFileName& name, std::uint64_t bytes, std::uint32_t segmentIndex,
                                      std::uint32_t orderKey1, std::uint32_t orderKey2)
{
    const std::uint64_t blocks = CTarFile::BlocksFor(bytes);
    if (blocks > 0xFFFFFFFFull)
        return CErrorGenFileSystem(Source, __LINE__, ErrorExtentTooLong, FileSystem.VolumeID,
                                   {FormatParameter("%I64u", 2048)});
    if (!Catalogue)
        return CStatus::Success();
    CCatExtent extent(Context.ScanPosition, u"0/" + name.GetText(), static_cast<std::uint32_t>(blocks),
                      segmentIndex, orderKey1, orderKey2);
    if (std::uint32_t error = Catalogue->Append(extent))
        return CErrorNumber::OsError(Source, __LINE__, error);
    return CStatus::Success();
}
} // namespace

CStatus CGenericTarFileSystem::GetNextItem(CArchiveFileSystemOperation* operation)
{
    return GenericTarScanStep(*this, *static_cast<CGenericTarFileSystemOperation*>(operation)).Run();
}
