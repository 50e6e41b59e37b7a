/*
 * Shared groundwork for the tape file systems. The constructor registers the tape error texts, and
 * small hooks answer the host from the medium or from the plug-in's texts: last written block,
 * block parameters, medium state and type descriptor. HandleOperationStatus decides, opcode by
 * opcode, whether a drive operation's failure is kept on the operation so that the next step can
 * see it. The remaining handlers either complete at once or refuse. Every error built here carries
 * OpsSource as its source.
 */
#include "FileSystems/TapeFS/CTapeFileSystem.h"

#include "FileSystems/TapeFS/CTapeOperation.h"
#include "FileSystems/TapeFS/FileSystemErrors.h"
#include "vnservice/CBlockBuffer.h"
#include "vnservice/CEventLog.h"
#include "vnservice/CFactory.h"
#include "vnservice/CFragmentFile.h"
#include "vnservice/CMedium.h"
#include "vnservice/CSystem.h"
#include "vnservice/ErrorGenerators.h"
#include "vnservice/Opcodes.h"
#include "win/Allocation.h"

#include <utility>

CTapeFileSystem::CTapeFileSystem(CSystem* system, CSet<CTraceLoggable, 0>::pointer traceSource,
                                 const CPluginTexts& texts, const char* opsSource)
    : CArchiveFileSystem(system, std::move(traceSource)), Texts(texts), OpsSource(opsSource), System(system)
{
    // The texts only word messages: without memory for them the numbers still format, and the next file
    // system or registration hands them in again.
    static_cast<void>(RegisterFileSystemErrorTexts());
}

std::uint32_t CTapeFileSystem::PostNotice600(std::uint64_t value)
{
    // The return value is whatever the event sink's Post gives back.
    return System->EventSink.Post(EventSource, 0x40080258, value);
}

void CTapeFileSystem::PostNotice601(CVolumePointer volume, std::uint64_t value)
{
    // Post's result is dropped here, unlike the notice above.
    System->EventSink.Post(EventSource, 0x40080259, value);
    volume.release();
}

std::uint32_t CTapeFileSystem::PostNotice602()
{
    // Returns 0 whatever Post gives back.
    System->EventSink.Post(EventSource, 0x4008025A, std::uint64_t{0});
    return 0;
}

std::uint64_t CTapeFileSystem::GetLastWrittenBlock(CMedium* medium)
{
    return medium->LastWrittenBlock;
}

CStatus CTapeFileSystem::SetLastWrittenBlock(CMedium* medium, std::uint64_t block)
{
    // The leading 1 is handed on to the medium as it stands.
    return medium->SetLastWrittenBlock(1, block);
}

CStatus CTapeFileSystem::GetBlockParameters(CBlockParameters& record)
{
    record.Flag = 0;
    // BlockSize is the value that recognition copies from the medium's reported block size.
    record.BlockSize = BlockSize;
    record.Reserved = 0;
    return CStatus::Success();
}

std::uint32_t CTapeFileSystem::CheckMediumState(CMedium* medium)
{
    // Gives back a bare error number, not a CStatus: 0 when usable, ErrorMediumState for any other
    // medium state.
    return medium->MediumState == CMedium::StateUsable ? 0 : ErrorMediumState;
}

CStatus CTapeFileSystem::GetTypeDescriptor(std::uint32_t argument, FileSystemTypeDescriptor& descriptor)
{
    // The instance is null when no factory is registered or none is found under this type name.
    auto* factory = CFactory<CArchiveFileSystem>::Factory;
    auto* instance = factory ? factory->Find(Texts.TypeName) : nullptr;
    descriptor.Instance = instance ? instance->Self : nullptr;
    // The type and display names are copied within DescriptorTextUnits. The first copy that fails
    // returns its OS error number, and the fields after it are left unset.
    for (auto [field, text] : {std::pair{descriptor.TypeName, Texts.TypeName},
                               std::pair{descriptor.DisplayName, Texts.DisplayName}})
        if (int error = BoundedCopy(field, DescriptorTextUnits, text))
            return CErrorNumber::OsError(OpsSource, __LINE__, static_cast<std::uint32_t>(error));
    descriptor.MediumType = CTapeMedium::Type();
    descriptor.Constant = 1;
    descriptor.HookValue = Hook10(argument);
    if (int error = BoundedCopy(descriptor.DescriptorText, DescriptorTextUnits, Texts.DescriptorText))
        return CErrorNumber::OsError(OpsSource, __LINE__, static_cast<std::uint32_t>(error));
    return CStatus::Success();
}

bool CTapeFileSystem::HandleOperationStatus(COperation* operation, const CStatus& status)
{
    auto* tapeOperation = static_cast<CTapeOperation*>(operation);
    // Recognition keeps every status, success included, and always claims it, so its steps read
    // the result from KeptStatus.
    if (tapeOperation->Opcode == OpcodeRecogniseVolume)
    {
        if (tapeOperation->IsAlertFlagSet())
            CEventLog::LogStatus(status);
        tapeOperation->KeptStatus = status;
        return true;
    }
    // std::exchange clears StepTakesFailure whenever a scan drive operation ends, even on success,
    // so the flag covers one operation only. Example: with the flag set, an unreadable block is
    // kept and the next scan step runs.
    if (tapeOperation->Opcode == OpcodeGetNextItem && std::exchange(tapeOperation->StepTakesFailure, false) &&
        status.Failed())
    {
        tapeOperation->KeptStatus = status;
        return true;
    }
    // For a restore, the failure is also set on the open fragment file. It returns false, so the
    // host goes on handling it.
    if (tapeOperation->Opcode == OpcodeReadUserFile && tapeOperation->IsFragmentFileOpen() &&
        tapeOperation->BlockBuffer)
    {
        if (CFragmentFile* file = tapeOperation->BlockBuffer->GetFragmentFile())
            CEventLog::LogStatus(file->SetStatus(status.GetOSStatus(), 0, nullptr, 0, false));
    }
    return false;
}

CStatus CTapeFileSystem::HandleOpcode20(CArchiveFileSystemOperation* operation)
{
    if (operation->State != 0)
        return UnknownState(operation->State, __LINE__);
    std::uint32_t subCode = operation->ItemSubCode();
    // Any sub-code other than the two completed ones is reported in hex as an unknown state.
    if (subCode != SubCodeCompleted7 && subCode != SubCodeCompleted8)
        return CErrorGenMessage(OpsSource, __LINE__, ErrorUnknownState, {FormatParameter("0x%X", subCode)});
    operation->Complete(CStatus::Success(), 0, nullptr);
    return CStatus::Success();
}

CStatus CTapeFileSystem::AcceptVolume(CArchiveFileSystemOperation* operation)
{
    // Only state 0 is handled, because this operation finishes in a single step.
    if (operation->State != 0)
        return UnknownState(operation->State, __LINE__);
    // Replica 0, whatever the operation's replica, as recognition marks it when it settles a number.
    SetRecognised(0, true);
    operation->Complete(CStatus::Success(), 0, nullptr);
    return CStatus::Success();
}

CBlockBuffer* CTapeFileSystem::CreateBlockBuffer(std::uint32_t opcode, CMedium* medium)
{
    // Can return null when memory runs out, and callers turn that into a memory error.
    return NewNoThrow<CBlockBuffer>(System, 512, medium->ReportedBlockSize, GetBlockSize(opcode));
}

CStatus CTapeFileSystem::UnknownState(std::uint32_t state, int line) const
{
    // The caller passes its own line, so the error points at the dispatcher that met the state.
    return CErrorGenMessage(OpsSource, line, ErrorUnknownState, {FormatParameter("0x%X", state)});
}

CStatus CTapeFileSystem::NoMedium(const char* source, int line, const CVolume& volume, std::uint32_t replica)
{
    // The caller's source and line are used, and the replica is formatted as a decimal number.
    return CErrorGenMessage(source, line, ErrorNoMedium,
                            {volume.GetIDAsString(), FormatParameter("%d", replica)});
}

CStatus CTapeFileSystem::Refuse(CArchiveFileSystemOperation* operation) const
{
    // A state other than 0 is reported as an unknown state rather than as a refusal.
    if (operation->State != 0)
        return UnknownState(operation->State, __LINE__);
    return CErrorGenMessage(OpsSource, __LINE__, ErrorRefused);
}
