// The context of one scan of a generic TAR volume, on what every scan of TAR archives carries. Owned by
// the host; used by the scan's operation thread.
#pragma once

#include "FileSystems/TarFile/CTarGetOperationContext.h"
#include "FileSystems/TarFile/TarHeaderBlock.h"

#include <cstdint>

class CGenericTarFileSystem;

class CGenericTarGetOperationContext : public CTarGetOperationContext
{
public:
    CGenericTarGetOperationContext(CGenericTarFileSystem* fileSystem, CVolumePointer volume,
                                   CMediumPointer medium)
        : CTarGetOperationContext(std::move(volume), std::move(medium)), FileSystem(fileSystem)
    {
    }

    CGenericTarFileSystem* FileSystem;
    std::uint64_t DataEnd = 0;
    // The first header of the volume's entries (after the rest of a long name that opens it), and
    // whether the tape's signature, made once its first member is read, is in the catalogue header.
    TarHeaderBlock Lead = {};
    bool LabelStored = false;
};

class CGenericTarReplicationContext : public CReplicationContext
{
};
