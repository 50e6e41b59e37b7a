/*
 * Restores a sparse TAR member as a chain of asynchronous steps: Begin takes the member's runs and
 * the map its headers hold, and Step is entered again after each read it starts, with the phase in
 * Now deciding what that read brought. Extension blocks land in Extension and the pax map text in
 * the bounce buffer, gathered into MapText, until the map is whole. Then Expand walks the file
 * from Cursor to Last, writing zeros for holes and reading each region's data through the bounce
 * buffer. Pending, PendingSkip, Region and RegionData carry the position from one step to the
 * next, so each call must follow the read the call before started.
 */
#include "FileSystems/TarFile/SparseRestore.h"

#include "FileSystems/TapeFS/CTapeOperation.h"
#include "FileSystems/TapeFS/FileSystemErrors.h"
#include "FileSystems/TapeFS/RestoreDestination.h"
#include "FileSystems/TarFile/CTarFile.h"
#include "vnservice/CFragmentFile.h"
#include "vnservice/CVolume.h"
#include "vnservice/ErrorGenerators.h"
#include "win/Allocation.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace
{
constexpr char Source[] = "TarSparse";

// The zeros of the holes, given out in pieces of this size.
const std::uint8_t Zeros[16 * 1024] = {};
} // namespace

CStatus CSparseRestore::Failure(int line, const char* what) const
{
    return CErrorGenFileSystem(Source, line, ErrorSparseMap, *VolumeID, {Name, what});
}

CStatus CSparseRestore::MapComplete()
{
    for (DataRun& run : Runs)
    {
        // A run the scan kept only for more map cannot hold data, and the map ended without
        // needing it, so the restore fails, naming that run's volume.
        if (run.Kind == RunKind::MapRest)
            return CErrorGenFileSystem(Source, __LINE__, ErrorContinuationMap, *VolumeID,
                                       {Name, run.Volume->GetIDAsString()});
        // MapOrData runs were not needed by the map, so from here on they are read as data.
        run.Kind = RunKind::Data;
    }
    if (!Map.Fits(MemberBytes))
        return Failure(__LINE__, "its map runs past the member's data");
    if (Map.FileSize != CataloguedBytes)
        return CErrorGenFileSystem(
            Source, __LINE__, ErrorSparseRecordStale, *VolumeID,
            {Name, FormatParameter("%I64u", CataloguedBytes), FormatParameter("%I64u", Map.FileSize)});
    // Only from here does MapRead report true, and only then is the destination readied.
    Now = Phase::Expand;
    return CStatus::Success();
}

CStatus CSparseRestore::Begin(const CVolumeID& volume, const std::string& name, const CTarFile& tar,
                              std::uint64_t memberBytes, std::uint64_t cataloguedBytes,
                              std::uint64_t nextHeaderBlock, std::vector<DataRun> runs, bool runsFollowHeader)
{
    RunsFollowHeader = runsFollowHeader;
    VolumeID = &volume;
    Name = name;
    MemberBytes = memberBytes;
    CataloguedBytes = cataloguedBytes;
    NextHeaderBlock = nextHeaderBlock;
    Runs = std::move(runs);
    // When AllocationFault::ShouldFail says so, no buffer is allocated, and the memory error below
    // is returned just as for a failed nothrow new.
    if (!AllocationFault::ShouldFail())
        Bounce.reset(new (std::nothrow) std::uint8_t[BounceBytes]);
    if (!Bounce)
        return CErrorGenMemory(Source, __LINE__, BounceBytes);
    const CTarFile::SparseForm form = tar.GetSparseForm();
    if (form == CTarFile::SparseForm::Unknown)
        return Failure(__LINE__, "a sparse form of a version not known");
    // What the headers give of the map is read first; the later phases add to this same Map.
    if (!tar.ReadHeaderMap(Map))
        return Failure(__LINE__, "its map does not read");
    // Only an old GNU header whose flag says an extension block follows needs more blocks, and a
    // pax 1.0 member needs the map text at the start of its data. Any other known form has its
    // whole map already.
    if (form == CTarFile::SparseForm::GnuHeader && CSparseMap::GnuExtensionFollows(tar.UstarBlock(), false))
        Now = Phase::Extensions;
    else if (form == CTarFile::SparseForm::PaxData)
        Now = Phase::DataMap;
    else
        return MapComplete();
    return CStatus::Success();
}

// Once the map is read, a repeated call starts no read and returns success.
CStatus CSparseRestore::ReadMap(CTapeOperation& operation, std::uint32_t next)
{
    return MapRead() ? CStatus::Success() : Step(operation, next);
}

CStatus CSparseRestore::RestoreWhole(CTapeOperation& operation, CFragmentFile& file, std::uint32_t next)
{
    File = &file;
    // Last is the map's full size, so Expand runs to the file's last byte, holes at its end
    // included.
    Last = Map.FileSize;
    return Step(operation, next);
}

CStatus CSparseRestore::RestoreRange(CTapeOperation& operation, CBlockBuffer::CStream& stream,
                                     std::uint64_t first, std::uint32_t next)
{
    Stream = &stream;
    Cursor = first;
    Last = StreamRangeEnd(stream, first, Map.FileSize);
    return Step(operation, next);
}

CStatus CSparseRestore::Step(CTapeOperation& operation, std::uint32_t next)
{
    switch (Now)
    {
    case Phase::Extensions:
        // Each block read says whether another follows; the first is read before anything is known.
        if (Pending != 0)
        {
            // Pending only marks that a block arrived; the block itself is in Extension.
            Pending = 0;
            // NextHeaderBlock moves past each block read, so after the last one it names the block
            // after the map.
            ++NextHeaderBlock;
            if (!Map.AddGnuEntries(Extension, true))
                return Failure(__LINE__, "its map does not read");
            if (!CSparseMap::GnuExtensionFollows(Extension, true))
            {
                // The first run was taken to start right after the header; with the extension
                // blocks read, its start moves past them. For example, a header at block 10 with
                // two extension blocks moves NextHeaderBlock from 11 to 13, and the run then
                // starts at 13.
                if (RunsFollowHeader && !Runs.empty())
                    Runs.front().Start = NextHeaderBlock;
                return MapComplete();
            }
        }
        return ReadExtensionBlock(operation, next);
    case Phase::DataMap:
        if (Pending != 0)
        {
            // The map text opens the member's data, so each read appends to what earlier reads
            // brought and the whole text so far is parsed again; More asks for the next piece.
            MapText.insert(MapText.end(), Bounce.get(), Bounce.get() + Pending);
            Pending = 0;
            const std::string_view text(reinterpret_cast<const char*>(MapText.data()), MapText.size());
            switch (Map.ReadDataMap(text))
            {
            case CSparseMap::TextResult::Done:
                // Only the map is kept; the text's memory is given back.
                MapText = {};
                return MapComplete();
            case CSparseMap::TextResult::Bad:
                return Failure(__LINE__, "its map does not read");
            case CSparseMap::TextResult::More:
                break;
            }
        }
        // The text is bounded by the pax extension limit and by the member's data; reaching either
        // without a whole map fails rather than reading on.
        if (MapText.size() >= CTarFile::MaxExtensionBytes || MapText.size() >= MemberBytes)
            return Failure(__LINE__, "its map runs past the member's data");
        // The next piece begins where the text so far ends, at most a bounce buffer's worth and
        // never past the member's data.
        return ReadData(operation, MapText.size(),
                        std::min<std::uint64_t>(BounceBytes, MemberBytes - MapText.size()), next);
    case Phase::Expand:
        if (Pending != 0)
        {
            // Reads start on a block boundary, so the wanted bytes begin PendingSkip into the
            // buffer.
            if (CStatus status = Write(Bounce.get() + PendingSkip, Pending); status.Failed())
                return status;
            Pending = 0;
        }
        return Expand(operation, next);
    }
    return CStatus::Success();
}

CStatus CSparseRestore::ReadExtensionBlock(CTapeOperation& operation, std::uint32_t next)
{
    // Where the volume ended inside the map, the member's data have no block on it (an empty first run
    // where the next extension block was due) and the map goes on where its part on the next volume
    // opens, before the data: there the scan took blocks for the rest of a map, or for that or data.
    if (!MapVolume && Runs.size() > 1 && Runs.front().Blocks == 0 && Runs.front().Start == NextHeaderBlock)
    {
        // The empty run only marked where the map broke off, so it is dropped.
        Runs.erase(Runs.begin());
        // The run after it must be one the scan took for map blocks, or the map has nowhere to go
        // on.
        if (Runs.front().Kind == RunKind::Data)
            return Failure(__LINE__, "its map goes on onto the next volume, which opens with data");
        // The extension blocks are read from that volume from its run's start on. The run is
        // dropped, since its blocks are map and not data.
        MapVolume = Runs.front().Volume;
        NextHeaderBlock = Runs.front().Start;
        Runs.erase(Runs.begin());
    }
    // Without a later volume, the blocks come from the operation's target volume.
    auto& volume = MapVolume ? *MapVolume : *static_cast<CVolume*>(operation.TargetResource);
    if (CStatus status =
            operation.ReadBlocksInto(volume, &Extension, CTarFile::BlockBytes, NextHeaderBlock, next);
        status.Failed())
        return status;
    // A whole block is marked pending, so that the next Step adds it to the map.
    Pending = CTarFile::BlockBytes;
    return CStatus::Success();
}

CStatus CSparseRestore::ReadData(CTapeOperation& operation, std::uint64_t offset, std::uint64_t bytes,
                                 std::uint32_t next)
{
    // runOffset counts the data bytes of the runs before the current one; the runs hold the
    // member's data in order, so an offset is found by walking them.
    std::uint64_t runOffset = 0;
    for (const DataRun& run : Runs)
    {
        const std::uint64_t runBytes = run.Blocks * CTarFile::BlockBytes;
        if (offset >= runOffset + runBytes)
        {
            runOffset += runBytes;
            continue;
        }
        const std::uint64_t within = offset - runOffset;
        const std::uint64_t skip = within % CTarFile::BlockBytes;
        // The length is bounded by the bytes asked for, the run's end and the buffer. For example,
        // offset 1000 in a run of 4 blocks with 2000 bytes asked gives within 1000 and skip 488.
        // The length is then min(2000, 1048, 65048) = 1048, and 1536 bytes, three blocks, are read
        // from run.Start + 1.
        const std::uint64_t length = std::min({bytes, runBytes - within, BounceBytes - skip});
        const std::uint64_t readBytes = CTarFile::BlocksFor(skip + length) * CTarFile::BlockBytes;
        // The block buffer is pointed at the bounce buffer alone, so the read fills it from its
        // start.
        operation.BlockBuffer->Clear();
        if (CStatus status = operation.BlockBuffer->Append(Bounce.get(), readBytes, nullptr); status.Failed())
            return status;
        operation.NextState(run.Volume->ReadBlocksOperation(&operation, readBytes, operation.ReplicaIndex, 1,
                                                            run.Start + within / CTarFile::BlockBytes, 0, 0,
                                                            operation.BlockBuffer, 0, false, nullptr),
                            next);
        // The next Step gives out only length bytes, from skip on; the rest of the blocks read go
        // unused.
        Pending = length;
        PendingSkip = skip;
        return CStatus::Success();
    }
    // An offset past all the runs' blocks means some of the data were not found.
    return Failure(__LINE__, "its data are not all on the volumes found");
}

CStatus CSparseRestore::Write(const std::uint8_t* data, std::size_t bytes)
{
    // Cursor advances whether or not the write succeeds; the status goes back to the caller either
    // way.
    CStatus status = File ? File->Write(Cursor, data, bytes) : Stream->Write(data, bytes);
    Cursor += bytes;
    return status;
}

CStatus CSparseRestore::Expand(CTapeOperation& operation, std::uint32_t next)
{
    while (Cursor < Last)
    {
        // Skips the regions that end at or before Cursor, adding their data to RegionData. For
        // example, with regions {0, 100} and {4096, 50} and Cursor at 100, Region becomes 1 and
        // RegionData 100. Cursor then lies in a hole up to 4096, so 3996 zeros are written before
        // the 50 data bytes are read.
        while (Region < Map.Regions.size() &&
               Map.Regions[Region].Offset + Map.Regions[Region].Bytes <= Cursor)
            RegionData += Map.Regions[Region++].Bytes;
        const bool inRegion = Region < Map.Regions.size() && Map.Regions[Region].Offset <= Cursor;
        if (inRegion)
        {
            const SparseRegion& region = Map.Regions[Region];
            const std::uint64_t end = std::min(Last, region.Offset + region.Bytes);
            // The member offset is Map.DataStart, plus the data of the earlier regions, plus how
            // far into this region Cursor is. The read may bring fewer bytes than asked, and the
            // Step after it comes back here for the rest.
            return ReadData(operation, Map.DataStart + RegionData + (Cursor - region.Offset), end - Cursor,
                            next);
        }
        // A hole runs to the next region's start, or to Last when no region is left or the next
        // lies beyond it.
        const std::uint64_t holeEnd =
            Region < Map.Regions.size() ? std::min(Last, Map.Regions[Region].Offset) : Last;
        while (Cursor < holeEnd)
            if (CStatus status = Write(Zeros, std::min<std::uint64_t>(sizeof Zeros, holeEnd - Cursor));
                status.Failed())
                return status;
    }
    // All bytes are out: the block buffer is cleared before the operation completes.
    operation.BlockBuffer->Clear();
    operation.Complete(CStatus::Success(), 0, nullptr);
    return CStatus::Success();
}
