/*
 * Finds where the tape file holding a generic TAR volume ends, starts a CVolumeStartProbe over the
 * blocks after a continuation header (or over a first block that is no header), serves the reads
 * the probe asks for, and then swaps the probe for a fresh header object. Where a mark is to be
 * passed, SpaceToVolumeEnd runs first and hands MarkReached to the spacing for StartProbe to read.
 * StartProbe then sets the probe's end. ReadForProbe runs once for each request, with
 * ProbeDelivered counting the bytes that came. EnterEntries closes the sequence by taking the
 * probe out of the operation.
 */
#include "FileSystems/TarReelFS/GenericTarVolumeStart.h"

#include "FileSystems/TarReelFS/CGenericTarFileSystemOperation.h"
#include "vnservice/CMedium.h"
#include "vnservice/CVolume.h"
#include "vnservice/ErrorGenerators.h"
#include "win/Allocation.h"

#include <algorithm>
#include <cstring>

std::uint64_t ClosingMarkBlock(const CMedium& medium)
{
    const std::uint64_t lastWritten = medium.LastWrittenBlock;
    // The min keeps the subtraction from wrapping. A last written block of 100 with a one-block
    // tape block gives 99, and a last written block of 0 gives 0 rather than a value near 2^64.
    return lastWritten - std::min(lastWritten, medium.AdjustToPhysicalBlockBoundary(1, true));
}

void SpaceToVolumeEnd(CGenericTarFileSystemOperation& operation, CVolume& volume, std::uint64_t base,
                      std::uint32_t next)
{
    // The spacing passes one mark from base and is given MarkReached as where its result goes,
    // which StartProbe reads later. NextState carries the spacing's status on to state next.
    operation.NextState(
        volume.SpaceMarksOperation(&operation, operation.ReplicaIndex, 1, base, 1, &operation.MarkReached),
        next);
}

CStatus StartProbe(CGenericTarFileSystemOperation& operation, const char* source, const CMedium& medium,
                   std::uint64_t base, bool markPassed, CVolumeStartProbe::Verdict& verdict)
{
    const TarHeaderBlock& first = operation.TarFile->Header[0];
    // A header that verifies and has type flag 'M' continues a member from the previous volume.
    // The probe is then built from that header and looks at the blocks after it.
    const bool continued = CTarFile::VerifyHeader(first) == 0 && first.Typeflag == 'M';
    operation.Probe.reset(continued ? NewNoThrow<CVolumeStartProbe>(first) : NewNoThrow<CVolumeStartProbe>());
    if (!operation.Probe)
        return CErrorGenMemory(source, __LINE__, sizeof(CVolumeStartProbe));
    // One logical block adjusted to the physical block boundary, used as the size of a tape block
    // in logical blocks.
    const std::uint64_t tapeBlock = medium.AdjustToPhysicalBlockBoundary(1, true);
    // With the mark passed, the volume ends where the medium's mark data end. Otherwise it ends at
    // the closing mark, one tape block before the last written block.
    const std::uint64_t mark = markPassed ? medium.MarkDataEnd() : ClosingMarkBlock(medium);
    // Where the data end short of the mark, the tape file's last record is short, as its writer left it.
    const bool shortRecord = markPassed && medium.MarkDataBytes < (operation.MarkReached - tapeBlock) *
                                                                      medium.GetLogicalBlockSize();
    // The end is given relative to base and clamped at 0 when base lies past the mark. For
    // example, mark 500 and base 20 give 480 blocks.
    verdict = operation.Probe->SetVolumeEnd(mark - std::min(mark, base), tapeBlock, shortRecord);
    if (continued)
        return CStatus::Success();
    // The volume's first block is the probe's first, already read.
    std::memcpy(operation.Probe->Buffer(), &first, CTarFile::BlockBytes);
    // The probe judges the copied first block before any read, so the reads that follow fetch only
    // later blocks.
    verdict = operation.Probe->Take(CTarFile::BlockBytes);
    return CStatus::Success();
}

CStatus ReadForProbe(CGenericTarFileSystemOperation& operation, CVolume& volume, std::uint64_t base,
                     std::uint32_t next)
{
    CVolumeStartProbe& probe = *operation.Probe;
    operation.ProbeDelivered = 0;
    // Reads the NextBytes the probe asks for, at its NextBlock counted from base, into its buffer.
    // ProbeDelivered is zeroed first so that state next sees only this read's count.
    return operation.ReadBlocksInto(volume, probe.Buffer(), probe.NextBytes(), base + probe.NextBlock(), next,
                                    &operation.ProbeDelivered);
}

CStatus EnterEntries(CGenericTarFileSystemOperation& operation, const char* source, std::uint64_t& tailBlocks)
{
    // Moving the probe out leaves operation.Probe empty and frees the probe on return, on every
    // path.
    const std::unique_ptr<CVolumeStartProbe> probe = std::move(operation.Probe);
    tailBlocks = probe->TailBlocks();
    // The old header object is replaced, and the entries after the probed blocks are read through
    // the new one.
    operation.TarFile.reset(NewNoThrow<CGenericTarFile>());
    if (!operation.TarFile)
        return CErrorGenMemory(source, __LINE__, sizeof(CGenericTarFile));
    // Without a long name from the probed blocks, the new header object starts with none.
    if (probe->TailName().empty())
        return CStatus::Success();
    return operation.TarFile->HoldLongName(probe->TailName());
}
