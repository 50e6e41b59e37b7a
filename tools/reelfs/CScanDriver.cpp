#include "CScanDriver.h"

#include "CatalogueWalk.h"

#include "frame/CCatArchive.h"
#include "frame/CCatDirectory.h"
#include "frame/CCatSync.h"
#include "frame/CFileListPointer.h"
#include "frame/VersionRecords.h"
#include "vnservice/CArchiveFileSystemOperation.h"
#include "vnservice/CEventLog.h"
#include "vnservice/CGetOperationContext.h"
#include "vnservice/COperationRunner.h"
#include "vnservice/CTapeMedium.h"
#include "vnservice/CUserFragment.h"
#include "vnservice/ErrorGenerators.h"
#include "vnservice/HostErrors.h"
#include "vnservice/Opcodes.h"
#include "win/FileTime.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <new>
#include <utility>
#include <variant>

namespace
{
constexpr char Source[] = "Scan";

// What the item operation carries until the file system hands an item back.
constexpr std::uint32_t ItemNone = 0xFFFFFFFF;

bool HasDirectory(CFileListInternal& catalogue, const WString& path)
{
    bool found = false;
    ForEachVersionRecord(catalogue, path, AnyKey, AnyKey, AnyKey,
                         [&](const CFileListPointer<CCatalogueItem>& handle)
                         {
                             found = handle.Get()->GetObjectType(false) == KindDirectory;
                             return !found;
                         });
    return found;
}

// Makes sure the catalogue holds a directory record for "0/" + name and for each directory above it.
// The upkeep makes the directories above the files; a directory with nothing below it needs its own.
CStatus AddDirectory(CFileListInternal& catalogue, WString name)
{
    while (!name.empty() && name.back() == u'/')
        name.pop_back();
    if (name.empty())
        return CStatus::Success();
    const WString path = u"0/" + name;
    try
    {
        for (std::size_t end = 0; end < path.size();)
        {
            end = std::min(path.find(u'/', end + 1), path.size());
            WString directory = path.substr(0, end);
            if (HasDirectory(catalogue, directory))
                continue;
            CCatDirectory record(std::move(directory), GetSystemTimeAsFileTime());
            if (std::uint32_t error = catalogue.Append(record))
                return CErrorNumber::OsError(Source, __LINE__, error);
        }
    }
    catch (std::uint32_t error)
    {
        return CErrorNumber::OsError(Source, __LINE__, error);
    }
    return CStatus::Success();
}

// The last file the scan catalogued: where it begins on tape and its path.
struct CCataloguedFile
{
    std::uint64_t Position = 0;
    WString Path;
};

// The file whose data run on past the end of the tape, or empty. A file system that follows a file onto
// the next volume marks where its data leave the tape with a synchronisation point, after the last file
// (only that one can run on). A tape that catalogued no file holds only the rest of a file begun on the
// volume before, in extents.
CStatus ContinuingFile(CFileListInternal& catalogue, const CCataloguedFile& lastFile, WString& path)
{
    path.clear();
    bool synchronised = false;
    CStatus status = WalkCatalogue(catalogue, 0, catalogue.find(CCatSync(lastFile.Position, 0, 0), 0),
                                   [&](const CCatalogueItem& record)
                                   {
                                       synchronised = record.GetObjectType(false) == KindSync;
                                       return !synchronised;
                                   });
    if (status.Failed() || !synchronised || !lastFile.Path.empty())
    {
        path = synchronised ? lastFile.Path : WString();
        return status;
    }
    return WalkCatalogue(catalogue, 1, catalogue.begin(1),
                         [&](const CCatalogueItem& record)
                         {
                             if (record.GetObjectType(false) == KindExtent)
                                 path = record.GetKeyPath();
                             return path.empty();
                         });
}

// Takes over the item the file system handed back. A file's fragment belongs to the host from here on,
// also when the operation failed after filling the item.
CStatus TakeItem(CFileListInternal& catalogue, CArchiveFileSystemOperation& item, bool operationFailed,
                 CScanSummary& summary, CCataloguedFile& lastFile)
{
    std::unique_ptr<CUserFragment> fragment(item.Opcode == ItemFile ? item.ItemFragment() : nullptr);
    item.SetItemFragment(nullptr);
    if (operationFailed)
        return CStatus::Success();
    switch (item.Opcode)
    {
    case ItemFile:
    {
        // A file item always carries its fragment; without one there is no file to catalogue.
        if (!fragment)
            return CStatus::Success();
        CCatArchive record(item.ItemFileStart(), fragment->GetCatalogueFileName().GetText(), fragment->Size,
                           fragment->Time, fragment->SegmentIndex, fragment->OrderKey1, fragment->OrderKey2);
        // A record that flags its one time 0x40 (a Tedial file's) is stored so.
        if (fragment->Flags == CCatArchive::FlagArchiveTime)
            record.Flags = fragment->Flags;
        if (std::uint32_t error = catalogue.Append(record))
            return CErrorNumber::OsError(Source, __LINE__, error);
        ++summary.Files;
        summary.Bytes += fragment->Size;
        lastFile = {item.ItemFileStart(), record.GetKeyPath()};
        return CStatus::Success();
    }
    case ItemDirectory:
        ++summary.Directories;
        return AddDirectory(catalogue, item.AnchoredFileName.GetText());
    case ItemArchiveEnd:
        ++summary.Archives;
        return CStatus::Success();
    case ItemLabel:
    default:
        return CStatus::Success();
    }
}

// Runs GetNextItem until the end of the data; `taken` counts the items handed back, `lastFile` is the
// last file catalogued.
CStatus Walk(CArchiveFileSystem& fileSystem, const CSet<CVolume, 1>::pointer& volume, CDatabase& database,
             CScanSummary& summary, const CScanDriver::ProgressFunction& progress, std::uint64_t& taken,
             CCataloguedFile& lastFile)
{
    std::unique_ptr<CGetOperationContext> context(
        fileSystem.CreateGetOperationContext(volume, volume->GetReplica(0)));
    if (!context)
        return CErrorGenMemory(Source, __LINE__, sizeof(CGetOperationContext));
    CArchiveFileSystemOperation& item = context->ItemOperation;
    // Every item begins after the one before it; a file system that hands back items without moving on
    // would keep the scan going for ever.
    std::uint64_t lastStart = 0;
    while (!context->IsEndOfData())
    {
        item.Opcode = ItemNone;
        item.ClearParameters();
        item.AnchoredFileName.Empty();
        std::unique_ptr<CArchiveFileSystemOperation> operation(
            fileSystem.CreateOperation({}, {}, volume, {}));
        if (!operation)
            return CErrorGenMemory(Source, __LINE__, sizeof(CArchiveFileSystemOperation));
        operation->Opcode = OpcodeGetNextItem;
        operation->ReplicaIndex = 0;
        operation->SetScanContext(context.get());
        operation->SetScanCatalogue(volume->Catalogue);
        CStatus status = COperationRunner::Run(fileSystem, *operation);
        operation.reset();
        const bool stuck = status.IsSuccess() && taken > 0 && context->GetItemStart() <= lastStart;
        CStatus handled = TakeItem(*volume->Catalogue, item, status.Failed() || stuck, summary, lastFile);
        if (status.Failed())
            return status;
        if (stuck)
            return CErrorGenMessage(Source, __LINE__, HostErrorScanStuck,
                                    {std::to_string(context->GetItemStart())});
        if (handled.Failed())
            return handled;
        lastStart = context->GetItemStart();
        ++taken;
        // A walk of millions of items holds the write lock for as long: the commands that wait see it at
        // work.
        database.NoteProgress();
        if (progress)
            progress({context->GetItemStart(), context->GetLastWrittenBlock(), summary.Files});
    }
    return CStatus::Success();
}

// Keeps the errors and warnings that the file system posts while the scan runs in `summary`, and hands
// every event on to the listener it replaced.
CEventSink::CScopedListener::Handler FileReports(CScanSummary& summary)
{
    return [&summary](const CEvent& event, const CEventSink::Listener& replaced)
    {
        const auto* text = std::get_if<WString>(&event.Value);
        if (text && event.Severity() == CEvent::Error)
            summary.FileErrors.push_back(WideParameter(*text));
        else if (text && event.Severity() == CEvent::Warning)
            summary.FileWarnings.push_back(WideParameter(*text));
        if (replaced)
            replaced(event);
    };
}

// One walk over the tape of a volume, under the write lock: the stored catalogue dropped, a new one
// opened and filled.
class CScanPass
{
public:
    CScanPass(CHost& host, CScanSummary& summary, const CScanDriver::ProgressFunction& progress)
        : Host(host), Summary(summary), Progress(progress)
    {
    }

    // Catalogues the tape afresh. A failure before anything was catalogued is returned: the caller rolls
    // the catalogue back to what it was before the scan. A later one is kept in Walked, and what was
    // catalogued before it stays.
    CStatus Walk(const CSet<CVolume, 1>::pointer& volume)
    {
        CArchiveFileSystem& fileSystem = *volume->GetFileSystem();
        Summary = CScanSummary();
        Summary.FileSystemType = WideParameter(fileSystem.GetFileSystemType());
        Summary.Volume = volume->GetID();
        Known = CKnownVolume();
        Taken = 0;
        LastFile = CCataloguedFile();
        bool found = false;
        CStatus status = Host.Registry.Find(volume->GetID(), Known, found);
        if (status.IsSuccess())
            status = volume->DropCatalogue();
        if (status.IsSuccess())
            status = volume->OpenCatalogue(true, false);
        if (status.IsSuccess())
        {
            const CEventSink::CScopedListener reports(Host.System.EventSink, FileReports(Summary));
            status = ::Walk(fileSystem, volume, Host.System.Database, Summary, Progress, Taken, LastFile);
        }
        if (status.IsSuccess())
            status = ContinuingFile(*volume->Catalogue, LastFile, Summary.ContinuingFile);
        Walked = status;
        return status.Failed() && Taken == 0 ? status : CStatus::Success();
    }

    // What the registry knew of the volume before the scan.
    CKnownVolume Known;
    // How the walk ended.
    CStatus Walked;

private:
    CHost& Host;
    CScanSummary& Summary;
    const CScanDriver::ProgressFunction& Progress;
    std::uint64_t Taken = 0;
    CCataloguedFile LastFile;
};

// Waits for the fingerprint for as long as `longest` at most, with the write lock held; true when it is
// read. The commands that wait for the lock see the scan at work meanwhile: it is, reading the tape, and
// lets the lock go once the wait is over.
bool AwaitFingerprint(const std::shared_future<CTapeFingerprint>& fingerprint, CDatabase& database,
                      std::chrono::steady_clock::duration longest)
{
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + longest;
    const steady_clock::duration slice = std::max<steady_clock::duration>(database.ProgressInterval(), 10ms);
    for (;;)
    {
        const steady_clock::duration left =
            std::max(deadline - steady_clock::now(), steady_clock::duration());
        if (fingerprint.wait_for(std::min(slice, left)) == std::future_status::ready)
            return true;
        if (steady_clock::now() >= deadline)
            return false;
        database.NoteProgress();
    }
}

// Closes the volume's catalogue without storing what it holds.
void Forget(CVolume& volume)
{
    if (volume.Catalogue)
        volume.Catalogue->Discard();
    CEventLog::LogStatus(volume.CloseCatalogue());
}

// Keeps what a scan catalogued from being stored on any way out but its last commit: a failure returned
// or an exception thrown. Either closes the catalogue without storing it and rolls the transaction back;
// a catalogue left open would store its pages when the host closes it, with no fingerprint, settings or
// registry record, and, once the lock was let go, over the catalogue the volume had.
class CUnstoredScan
{
public:
    CUnstoredScan(CDatabase& database, CSet<CVolume, 1>::pointer& volume) : Database(database), Volume(volume)
    {
    }
    ~CUnstoredScan()
    {
        if (Stored)
            return;
        if (Volume)
            Forget(*Volume);
        Database.Rollback();
    }
    CUnstoredScan(const CUnstoredScan&) = delete;
    CUnstoredScan& operator=(const CUnstoredScan&) = delete;

    // The last commit has stored the scan.
    bool Stored = false;

private:
    CDatabase& Database;
    // The volume mounted anew when the tape is walked again.
    CSet<CVolume, 1>::pointer& Volume;
};
} // namespace

CFingerprintRead::CFingerprintRead(const CSet<CMedium, 1>::pointer& medium)
{
    auto* tape = dynamic_cast<CTapeMedium*>(medium.get());
    CTapeFingerprint kept;
    if (!tape || tape->GetImage().GetKeptDigest(kept.Text))
    {
        std::promise<CTapeFingerprint> ready;
        ready.set_value(kept);
        Future = ready.get_future().share();
        return;
    }
    // The thread's handle keeps the medium, and so the image, for as long as it reads. Memory that runs
    // out is a failure like any other: a scan that has let the lock go ends on it without storing.
    Future = std::async(std::launch::async,
                        [medium, tape, this]
                        {
                            CTapeFingerprint read;
                            try
                            {
                                read.Status = tape->GetImage().DigestContents(read.Text, &Stop);
                            }
                            catch (const std::bad_alloc&)
                            {
                                read.Status = CErrorGenMemory(Source, __LINE__, 1 << 20);
                            }
                            return read;
                        })
                 .share();
}

CFingerprintRead::~CFingerprintRead()
{
    Stop = true;
    if (Future.valid())
        Future.wait();
}

CStatus CScanDriver::Run(CHost& host, CSet<CVolume, 1>::pointer& volume, CScanSummary& summary,
                         std::shared_future<CTapeFingerprint> fingerprint, const ProgressFunction& progress)
{
    CDatabase& database = host.System.Database;
    CUnstoredScan unstored(database, volume);
    CScanPass pass(host, summary, progress);
    const auto walkStart = std::chrono::steady_clock::now();
    std::int64_t version = 0;
    CStatus status = host.ReadStateVersion(version);
    if (status.IsSuccess())
        status = pass.Walk(volume);
    if (status.Failed())
        return status;
    // A catalogue is stored with its tape's fingerprint, which may take long to read (a few seconds for
    // each ten gigabytes): the lock is let go while it is read, the walked catalogue kept. Held as long
    // again as the walk took, for a fingerprint about to be read, it spares the walk done again when
    // another command stores a catalogue meanwhile.
    if (!AwaitFingerprint(fingerprint, database, std::chrono::steady_clock::now() - walkStart))
    {
        if (volume->Catalogue)
            volume->Catalogue->MarkUnstored();
        database.Rollback();
        status = fingerprint.get().Status;
        if (status.IsSuccess())
            status = database.Begin();
        std::int64_t now = 0;
        if (status.IsSuccess())
            status = host.ReadStateVersion(now);
        if (status.IsSuccess() && now != version)
        {
            // Another command stored settings or a catalogue meanwhile, which may change the volume
            // number that recognition gives the tape and the settings it loads: mounted and walked again.
            host.Detail("another command stored settings or a catalogue while the fingerprint of " +
                        volume->GetName() +
                        " was read, which may change how its tape is recognised: it is mounted and walked "
                        "again, and what follows is of the second walk");
            CSet<CMedium, 1>::pointer medium = volume->GetReplica(0);
            Forget(*volume);
            host.Retire(*volume);
            status = host.Mount(medium, volume);
            if (status.IsSuccess())
                status = pass.Walk(volume);
        }
        if (status.Failed())
            return status;
    }
    const CTapeFingerprint& tape = fingerprint.get();
    // A catalogue without its tape's fingerprint could not be checked against the tape: none is kept.
    if (tape.Status.Failed())
        return tape.Status;
    if (const CTapeImage* image = CHost::MountedImage(*volume); image && !tape.Text.empty())
        image->KeepDigest(tape.Text);

    CStatus finished = host.Store.Commit(volume->Catalogue);
    if (finished.IsSuccess())
        finished = host.System.SaveState();
    if (finished.IsSuccess())
        finished = host.RecordVolume(*volume);
    if (finished.IsSuccess())
        finished = host.Registry.RecordCatalogue(volume->GetID(), tape.Text, volume->GetName());
    if (finished.IsSuccess())
        finished = database.Commit();
    if (finished.Failed())
        return finished;
    unstored.Stored = true;
    if (!pass.Known.CatalogueTape.empty() && pass.Known.CatalogueTape != tape.Text)
        summary.ReplacedImage = pass.Known.CatalogueImage;
    // A tape cut short ends even a scan that found nothing amiss with the cut, what it catalogued kept.
    status = pass.Walked;
    if (status.IsSuccess())
        status = volume->CheckTapeWhole(0);
    if (status.IsSuccess() && !summary.FileErrors.empty())
        status = CErrorGenMessage(Source, __LINE__, HostErrorFilesUnread,
                                  {std::to_string(summary.FileErrors.size())});
    return status;
}
