/*
 * Implements the shared frame of a tape scan step. The constructor binds the operation's volume,
 * the replica's medium and the context's item operation; Run posts the item-start event in state
 * 0, refuses a replica without a medium and hands the state to the layout's RunStep. The helpers
 * fill the item, read a mark, keep the label identifier and complete the operation.
 */
#include "FileSystems/TapeFS/TapeScanStep.h"

#include "FileSystems/TapeFS/CTapeFileSystem.h"
#include "FileSystems/TapeFS/CTapeGetOperationContext.h"
#include "FileSystems/TapeFS/CTapeOperation.h"
#include "FileSystems/TapeFS/TapeScanItems.h"
#include "frame/CCatArchive.h"
#include "vnservice/CBlockBuffer.h"
#include "vnservice/CFragmentFile.h"
#include "vnservice/CSystem.h"
#include "vnservice/ErrorGenerators.h"
#include "vnservice/Opcodes.h"
#include "win/CodePage.h"

// HeldMedium is declared after Volume and before Medium, so the replica is looked up on the bound
// volume and Medium is taken from the held pointer once it is set.
CTapeScanStep::CTapeScanStep(CTapeFileSystem& fileSystem, CTapeOperation& operation,
                             CTapeGetOperationContext& context)
    : FileSystem(fileSystem), Operation(operation), Context(context), Catalogue(operation.ScanCatalogue()),
      Volume(*static_cast<CVolume*>(operation.TargetResource)),
      HeldMedium(Volume.GetReplica(operation.ReplicaIndex)), Medium(HeldMedium.get()),
      Item(context.ItemOperation)
{
}

CStatus CTapeScanStep::Run()
{
    const std::uint32_t state = Operation.State;
    // The event is posted before the medium check, so state 0 posts it even when the step then
    // fails for lack of a medium.
    if (state == 0)
        FileSystem.System->EventSink.Post(FileSystem.EventSource, 0x40080263, Context.ScanPosition);
    if (!Medium)
        return CTapeFileSystem::NoMedium(FileSystem.OpsSource, __LINE__, Volume, Operation.ReplicaIndex);
    return RunStep(state);
}

CStatus CTapeScanStep::CreateBlockBuffer()
{
    Operation.BlockBuffer = FileSystem.CreateBlockBuffer(OpcodeGetNextItem, Medium);
    // A null buffer is reported as a memory failure of the size of one CBlockBuffer.
    return Operation.BlockBuffer ? CStatus::Success()
                                 : CErrorGenMemory(FileSystem.OpsSource, __LINE__, sizeof(CBlockBuffer));
}

void CTapeScanStep::ReadMark(std::uint64_t position, std::uint32_t next)
{
    Operation.NextState(Volume.ReadMarkOperation(&Operation, Operation.ReplicaIndex, 1, position), next);
}

CStatus CTapeScanStep::StoreLabelId(const std::uint8_t (&labelId)[48], bool unreadableFails)
{
    return ::StoreLabelId(Catalogue, Operation.ReplicaIndex, labelId, unreadableFails, FileSystem.OpsSource);
}

CStatus CTapeScanStep::FillFile(const CFileName& path, const CCatArchive& record, std::uint64_t position,
                                std::uint64_t time)
{
    Item.Opcode = ItemFile;
    // Parameters are cleared before the name and fragment are set, so no value of an earlier item
    // stays in the slots left unset here.
    Item.ClearParameters();
    Item.AnchoredFileName = path;
    CFragmentFile* file = nullptr;
    // On this failure the item already carries ItemFile and the name, but no fragment.
    if (CStatus status = MakeFileFragment(FileSystem, record, FileSystem.OpsSource, file); status.Failed())
        return status;
    Item.SetItemFragment(file);
    Item.ItemPosition() = position;
    Item.ItemSize() = time;
    // The record's file size goes into both ItemCounter and ItemFileSize.
    Item.ItemCounter() = record.FileSize;
    Item.Slot(5) = 0;
    Item.ItemFileSize() = record.FileSize;
    Item.ItemFileStart() = Context.ItemStart;
    return CStatus::Success();
}

CStatus CTapeScanStep::Finish(const CStatus& status)
{
    // The step's own status is success even when `status` is a failure: the failure travels with
    // the completed operation.
    Operation.Complete(status, 0, nullptr);
    return CStatus::Success();
}

void CTapeScanStep::PostNote(std::uint32_t code, const std::string& text) const
{
    WString wide;
    MultiByteToWide(CP_UTF8, text, wide);
    FileSystem.System->EventSink.Post(FileSystem.EventSource, code, wide);
}
