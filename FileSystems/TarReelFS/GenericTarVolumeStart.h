// The steps around CVolumeStartProbe that the recognition and the scan of generic TAR tapes share: the
// probe of a volume whose first block is no header, the read of what a probe asks for, and the header
// object that the entries after the probed blocks are read through. The probe lives in the operation
// (Probe) until its verdict is taken; one thread at a time.
#pragma once

#include "FileSystems/TarFile/VolumeStartProbe.h"
#include "vnservice/CStatus.h"

#include <cstdint>

class CGenericTarFileSystemOperation;
class CVolume;

// Starts the probe of a volume whose first block, read into the header object's first block, is no
// header, whose entries end `volumeEnd` blocks on: `verdict` is the probe's on that block. `source` names
// the module in a failure.
CStatus ProbeFirstBlock(CGenericTarFileSystemOperation& operation, const char* source,
                        std::uint64_t volumeEnd, CVolumeStartProbe::Verdict& verdict);
// Starts the read the probe asks for, its blocks counted from `base`, to go on in state `next`.
CStatus ReadForProbe(CGenericTarFileSystemOperation& operation, CVolume& volume, std::uint64_t base,
                     std::uint32_t next);
// After the probe's EntriesFollow: drops the probe and makes a new header object, which holds the long
// name that the probed blocks give whole; `tailBlocks` gets the blocks to pass over to the first entry's
// header.
CStatus EnterEntries(CGenericTarFileSystemOperation& operation, const char* source,
                     std::uint64_t& tailBlocks);
