// The steps around CVolumeStartProbe that the recognition and the scan of generic TAR tapes share: where
// the volume's tape file ends, the probe of the blocks after a continuation or of a volume whose first
// block is no header, the read of what a probe asks for, and the header object that the entries after the
// probed blocks are read through. The probe lives in the operation (Probe) until its verdict is taken;
// one thread at a time.
#pragma once

#include "FileSystems/TarFile/VolumeStartProbe.h"
#include "vnservice/CStatus.h"

#include <cstdint>

class CGenericTarFileSystemOperation;
class CMedium;
class CVolume;

// Where the mark that closes the volume stands when a member's data run on onto the next volume, or when
// the volume ends right after a member: one tape block before the last written block.
std::uint64_t ClosingMarkBlock(const CMedium& medium);
// Spaces from `base` over the next file mark, which closes the tape file that holds the volume (a tape
// may hold more files after it), to go on in `next`, where StartProbe takes over.
void SpaceToVolumeEnd(CGenericTarFileSystemOperation& operation, CVolume& volume, std::uint64_t base,
                      std::uint32_t next);
// Starts the probe of the blocks from `base` on: after the continuation in the header object's first
// block, or of that block itself where it is no header. The volume ends at the mark that SpaceToVolumeEnd
// passed (`markPassed`), else at the closing mark. `verdict`: the probe's first. `source` names the module
// in a failure.
CStatus StartProbe(CGenericTarFileSystemOperation& operation, const char* source, const CMedium& medium,
                   std::uint64_t base, bool markPassed, CVolumeStartProbe::Verdict& verdict);
// Starts the read the probe asks for, its blocks counted from `base`, to go on in state `next`, where
// the probe takes the bytes that came (ProbeDelivered).
CStatus ReadForProbe(CGenericTarFileSystemOperation& operation, CVolume& volume, std::uint64_t base,
                     std::uint32_t next);
// After the probe's EntriesFollow: drops the probe and makes a new header object, which holds the long
// name that the probed blocks give whole; `tailBlocks` gets the blocks to pass over to the first entry's
// header.
CStatus EnterEntries(CGenericTarFileSystemOperation& operation, const char* source,
                     std::uint64_t& tailBlocks);
