/*
 * Starts block reads for tape operations. The volume is asked for a read on this operation's
 * replica into BlockBuffer, and the operation moves on to the given state.
 */
#include "FileSystems/TapeFS/CTapeOperation.h"

#include "vnservice/CBlockBuffer.h"
#include "vnservice/CVolume.h"

void CTapeOperation::ReadBlocks(CVolume& volume, std::uint64_t bytes, std::uint64_t position,
                                std::uint32_t next, std::uint64_t* delivered)
{
    NextState(volume.ReadBlocksOperation(this, bytes, ReplicaIndex, 1, position, 0, 0, BlockBuffer, 0, false,
                                         delivered),
              next);
}

CStatus CTapeOperation::ReadBlocksInto(CVolume& volume, void* target, std::uint32_t bytes,
                                       std::uint64_t position, std::uint32_t next, std::uint64_t* delivered)
{
    // Clearing BlockBuffer before the Append makes the read fill only the target. When the Append
    // fails, no read is started.
    BlockBuffer->Clear();
    if (CStatus status = BlockBuffer->Append(target, bytes, nullptr); status.Failed())
        return status;
    ReadBlocks(volume, bytes, position, next, delivered);
    return CStatus::Success();
}
