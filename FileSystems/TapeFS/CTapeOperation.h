// What every tape file system's operation carries besides the host's members: the status of the last
// drive operation as the file system's status hook kept it, the flags that the hook reads, where the
// drive stood after spacing over file marks, and the start of the reads of blocks that every step makes.
// Each plug-in's operation class derives from it. Owned by the host, driven by one thread at a time.
#pragma once

#include "vnservice/CArchiveFileSystemOperation.h"
#include "vnservice/CStatus.h"

#include <cstdint>

class CVolume;

class CTapeOperation : public CArchiveFileSystemOperation
{
public:
    using CArchiveFileSystemOperation::CArchiveFileSystemOperation;
    // A kept failure is reported where it arose; releasing it must not report it again.
    ~CTapeOperation() override { KeptStatus.NotPropagated(); }

    // Recognition: a failure of the pending drive operation puts volume and medium in alert.
    virtual bool IsAlertFlagSet() const = 0;
    // Restore: the destination fragment file has been opened for an early result.
    virtual bool IsFragmentFileOpen() const = 0;

    // Starts the read of `bytes` at `position` (in 512-byte units) of `volume` into BlockBuffer, to go on
    // in state `next`. `delivered`, when given, gets the bytes read, which may end early at the short last
    // record of a tape file.
    void ReadBlocks(CVolume& volume, std::uint64_t bytes, std::uint64_t position, std::uint32_t next,
                    std::uint64_t* delivered = nullptr);
    // The same into `target` alone: BlockBuffer is made to take those bytes first.
    CStatus ReadBlocksInto(CVolume& volume, void* target, std::uint32_t bytes, std::uint64_t position,
                           std::uint32_t next, std::uint64_t* delivered = nullptr);

    CStatus KeptStatus;
    // Scan (opcode 11): the step that follows the drive operation now pending takes its failure as an
    // outcome of its own (a read where a block the drive cannot read costs an archive or a file, not the
    // scan): the status hook keeps the failure in KeptStatus and the next step runs. The hook clears it
    // as each drive operation ends.
    bool StepTakesFailure = false;
    // Scan (opcode 11): where the drive stood after spacing over a file mark. The drive writes it when
    // the spacing completes; the next step takes it over as the scan position.
    std::uint64_t MarkReached = 0;
};
