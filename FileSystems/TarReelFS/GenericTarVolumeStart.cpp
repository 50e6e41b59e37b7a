#include "FileSystems/TarReelFS/GenericTarVolumeStart.h"

#include "FileSystems/TarReelFS/CGenericTarFileSystemOperation.h"
#include "vnservice/ErrorGenerators.h"
#include "win/Allocation.h"

#include <cstring>

CStatus ProbeFirstBlock(CGenericTarFileSystemOperation& operation, const char* source,
                        std::uint64_t volumeEnd, CVolumeStartProbe::Verdict& verdict)
{
    operation.Probe.reset(NewNoThrow<CVolumeStartProbe>());
    if (!operation.Probe)
        return CErrorGenMemory(source, __LINE__, sizeof(CVolumeStartProbe));
    operation.Probe->SetVolumeEnd(volumeEnd);
    std::memcpy(operation.Probe->Buffer(), &operation.TarFile->Header[0], CTarFile::BlockBytes);
    verdict = operation.Probe->Take();
    return CStatus::Success();
}

CStatus ReadForProbe(CGenericTarFileSystemOperation& operation, CVolume& volume, std::uint64_t base,
                     std::uint32_t next)
{
    CVolumeStartProbe& probe = *operation.Probe;
    return operation.ReadBlocksInto(volume, probe.Buffer(), probe.NextBytes(), base + probe.NextBlock(),
                                    next);
}

CStatus EnterEntries(CGenericTarFileSystemOperation& operation, const char* source, std::uint64_t& tailBlocks)
{
    const std::unique_ptr<CVolumeStartProbe> probe = std::move(operation.Probe);
    tailBlocks = probe->TailBlocks();
    operation.TarFile.reset(NewNoThrow<CGenericTarFile>());
    if (!operation.TarFile)
        return CErrorGenMemory(source, __LINE__, sizeof(CGenericTarFile));
    if (probe->TailName().empty())
        return CStatus::Success();
    return operation.TarFile->HoldLongName(probe->TailName());
}
