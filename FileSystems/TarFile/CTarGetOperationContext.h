// The context of a scan of a tape of TAR archives, which counts the archives' ends besides what every
// tape scan carries. Owned by the host; used by the scan's operation thread.
#pragma once

#include "FileSystems/TapeFS/CTapeGetOperationContext.h"

#include <cstdint>

class CTarGetOperationContext : public CTapeGetOperationContext
{
public:
    using CTapeGetOperationContext::CTapeGetOperationContext;

    // The archive counter that archive-end items carry.
    std::uint32_t ArchiveCounter = 0;
    // The tape file the scan walks, learnt by spacing over its mark when an item starts past the one
    // before: where its data end (FileEnd, rounded up to a block, and in bytes), whether the drive found
    // that mark (else the mark that may close the tape is looked for where the last written block puts
    // it), and whether the tape holds data after it (then data that would run past it are cut, not
    // continued on a next volume).
    std::uint64_t FileEnd = 0;
    std::uint64_t FileEndBytes = 0;
    bool FileEndKnown = false;
    bool FileMarkFound = false;
    bool DataAfterFile = false;
};
