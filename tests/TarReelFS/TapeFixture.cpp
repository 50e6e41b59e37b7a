/*
 * Turns archive bytes into tape image files, mounts each as a volume on its own tape drive, and
 * drives the tape file system through numbered operations run by COperationRunner: 2 to recognise,
 * 11 to scan one item at a time into the volume's catalogue, 7 to restore a whole file and 8 to
 * restore a range. The expected order is SetUp, Mount, Recognise, then Scan; Restore and
 * RestoreRange look up positions in the catalogue that Scan filled. The Tapes counter numbers tape
 * paths, drives, volumes and extraction folders alike, so each name stays distinct within a test.
 * ExtractWithTar runs the system tar on the fixtures as an outside reference for what the restores
 * should produce.
 */
#include "TapeFixture.h"

#include "FileSystems/TarReelFS/CGenericTarGetOperationContext.h"
#include "frame/CCatArchive.h"
#include "frame/CFileListPointer.h"
#include "vnservice/CFragmentFile.h"
#include "vnservice/COperationRunner.h"
#include "vnservice/CTapeMedium.h"
#include "vnservice/CVantrelFragmentImpl.h"
#include "win/CodePage.h"

#include "TapeRecords.h"

#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

namespace
{
Bytes ReadFile(const std::filesystem::path& path)
{
    // A file that cannot be opened reads as empty Bytes rather than failing.
    std::ifstream in(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
} // namespace

Bytes ReadFixture(const std::string& relative)
{
    // REELFS_FIXTURES must be set: a null from getenv cannot build a std::string.
    return ReadFile(std::string(std::getenv("REELFS_FIXTURES")) + "/" + relative);
}

std::vector<tartest::Listed> ReadListing(const std::string& relative)
{
    return tartest::ReadListing(tartest::FixturePath(relative));
}

void WriteTape(const std::string& path, std::uint32_t block, const std::vector<Bytes>& files,
               bool markAfterLast, bool padLast)
{
    // Each archive in `files` becomes one tape file, cut into records of `block` bytes, with
    // padLast passed on for how its last record is cut.
    std::vector<std::vector<std::string>> tapeFiles;
    for (const Bytes& file : files)
        tapeFiles.push_back(
            CutRecords({reinterpret_cast<const char*>(file.data()), file.size()}, block, padLast));
    WriteRecords(path, tapeFiles, markAfterLast);
}

void FixChecksum(std::uint8_t* block)
{
    tartest::Seal(*reinterpret_cast<TarHeaderBlock*>(block));
}

void TapeFixture::SetUp()
{
    // The system must be open and its catalogue store set before Mount and Scan, which insert
    // volumes and commit catalogues through it.
    ASSERT_TRUE(System.Open((Base / "home").string()).IsSuccess());
    System.Catalogues = &Store;
}

void TapeFixture::TearDown()
{
    // Catalogues are closed while the volumes are still held, before the pointers are dropped.
    for (auto& volume : Volumes)
        volume->CloseCatalogue();
    Volumes.clear();
}

CVolumePointer TapeFixture::Mount(const std::vector<Bytes>& files, std::uint32_t block, bool markAfterLast,
                                  bool padLast)
{
    // The pre-incremented counter makes the first tape "tape1", and its drive and volume share
    // that number.
    std::string path = (Base / ("tape" + std::to_string(++Tapes) + ".tap")).string();
    WriteTape(path, block, files, markAfterLast, padLast);
    CSet<CMedium, 1>::pointer medium(new CTapeMedium("drive" + std::to_string(Tapes)));
    RequireSuccess(static_cast<CTapeMedium*>(medium.get())->Open(path), "cannot open " + path);
    CVolumePointer volume(new CVolume(&System, CVolumeID(), "tape" + std::to_string(Tapes)));
    // The medium is the volume's only replica, index 0, which Scan later reads from.
    volume->SetReplica(0, medium);
    volume->SetAccessible(true);
    Volumes.push_back(volume);
    return volume;
}

CStatus TapeFixture::RunOperation(const CVolumePointer& volume, std::uint32_t opcode,
                                  const std::function<void(CArchiveFileSystemOperation&)>& fill)
{
    auto& fileSystem = TapeFileSystemOf(volume);
    std::unique_ptr<CArchiveFileSystemOperation> operation(fileSystem.CreateOperation({}, {}, volume, {}));
    // The opcode is set before `fill` runs, so `fill` only adds the operation's own inputs.
    operation->Opcode = opcode;
    fill(*operation);
    CStatus status = COperationRunner::Run(fileSystem, *operation);
    // The runner's status and the operation's own result can differ; the latter is kept in
    // LastResult for tests to inspect.
    LastResult = operation->ResultStatus;
    return status;
}

CTapeFileSystem& TapeFixture::TapeFileSystemOf(const CVolumePointer& volume)
{
    // A volume's file system is created once, on first use; FileSystems owns it and the volume
    // holds only a raw pointer to it.
    if (!volume->GetFileSystem())
    {
        FileSystems.emplace_back(CreateFileSystem());
        FileSystems.back()->EventSource = CFileName(FileSystems.back()->GetFileSystemType()).ToUtf8();
        volume->SetFileSystem(FileSystems.back().get());
    }
    return static_cast<CTapeFileSystem&>(*volume->GetFileSystem());
}

CStatus TapeFixture::Recognise(const CVolumePointer& volume)
{
    CStatus status = RunOperation(volume, 2, [](CArchiveFileSystemOperation&) {});
    // The volume is given its ID and joins the system's volumes only when the operation succeeded
    // and the file system recognised it at index 0.
    if (status.IsSuccess() && TapeFileSystemOf(volume).IsRecognised(0))
    {
        TapeFileSystemOf(volume).VolumeID = volume->GetID();
        System.Volumes.Insert(volume);
    }
    return status;
}

CStatus TapeFixture::Scan(const CVolumePointer& volume, std::vector<ScanItem>* items)
{
    // The catalogue must be open before the scan, since each scanned file is appended to it.
    if (CStatus status = volume->OpenCatalogue(true, false); status.Failed())
        return status;
    auto& fileSystem = TapeFileSystemOf(volume);
    std::unique_ptr<CGetOperationContext> context(
        fileSystem.CreateGetOperationContext(volume, volume->GetReplica(0)));
    auto& tapeContext = static_cast<CTapeGetOperationContext&>(*context);
    CStatus status;
    // Each pass scans one item with opcode 11 on a shared context, until the context reports the
    // end of data or an operation fails.
    while (status.IsSuccess() && !context->IsEndOfData())
    {
        const std::uint64_t before = tapeContext.ScanPosition;
        status = RunOperation(volume, 11,
                              [&](CArchiveFileSystemOperation& operation)
                              {
                                  operation.SetScanContext(context.get());
                                  operation.SetScanCatalogue(volume->Catalogue);
                              });
        // A file's fragment is the host's, also when the operation failed after filling the item.
        auto& item = context->ItemOperation;
        // Only an item of opcode 4 carries a fragment; taking it here and clearing the item's
        // pointer frees it exactly once, even if the operation failed.
        std::unique_ptr<CUserFragment> fragment(item.Opcode == 4 ? item.ItemFragment() : nullptr);
        item.SetItemFragment(nullptr);
        if (status.Failed())
            break;
        if (fragment)
        {
            // A catalogue record is built from the item's start and the fragment's name, size,
            // time, segment and order keys; Append is expected to return 0.
            CCatArchive record(item.ItemFileStart(), fragment->CatalogueFileName.GetText(), fragment->Size,
                               fragment->Time, fragment->SegmentIndex, fragment->OrderKey1,
                               fragment->OrderKey2);
            EXPECT_EQ(volume->Catalogue->Append(record), 0u);
        }
        if (items)
            items->push_back({item.Opcode, item.AnchoredFileName.ToUtf8(), item.ItemPosition(),
                              item.ItemSize(), item.ItemCounter()});
        // A scan position that does not grow would loop forever, so the loop stops as well as
        // failing the test.
        EXPECT_GT(tapeContext.ScanPosition, before) << "the scan must move on";
        if (tapeContext.ScanPosition <= before)
            break;
    }
    // The catalogue is committed even when the scan stopped on a failure, keeping what was
    // appended.
    Store.Commit(volume->Catalogue);
    return status;
}

CVolumePointer TapeFixture::MountAndScan(const std::vector<Bytes>& archives, std::uint32_t block)
{
    CVolumePointer volume = Mount(archives, block);
    CStatus status = Recognise(volume);
    EXPECT_TRUE(status.IsSuccess()) << status.ToString();
    status = Scan(volume);
    EXPECT_TRUE(status.IsSuccess()) << status.ToString();
    return volume;
}

std::vector<TapeFixture::FileRecord> TapeFixture::Files(const CVolumePointer& volume)
{
    std::vector<FileRecord> files;
    if (!volume->Catalogue)
        return files;
    CFileListInternal& catalogue = *volume->Catalogue;
    // Only list 1 is walked, and only its archive items become records.
    for (auto at = catalogue.begin(1), end = catalogue.end(1); at != end; ++at)
    {
        CFileListPointer<CCatalogueItem> handle = GetPointer<CCatalogueItem>(at);
        if (handle.Get()->GetObjectType(false) != KindArchive)
            continue;
        const auto& archive = static_cast<const CCatArchive&>(*handle.Get());
        files.push_back({CFileName(archive.GetKeyPath()).ToUtf8(), archive.FileSize, archive.GetFileTime(),
                         archive.Position, archive.OrderKey2});
    }
    return files;
}

bool TapeFixture::FindNewest(const CVolumePointer& volume, const std::string& path, std::uint32_t orderKey2,
                             FileRecord& record)
{
    // With orderKey2 0 the matching record of the highest OrderKey2 wins, so keys 1 and 3 for one
    // path give 3; any other value must match exactly.
    bool found = false;
    for (const FileRecord& file : Files(volume))
        if (file.Path == path &&
            (orderKey2 == 0 ? !found || file.OrderKey2 > record.OrderKey2 : file.OrderKey2 == orderKey2))
        {
            record = file;
            found = true;
        }
    return found;
}

CStatus TapeFixture::Restore(const CVolumePointer& volume, const std::string& path, Bytes& out,
                             std::uint32_t orderKey2, bool early)
{
    FileRecord record{};
    CFileName name;
    name.FromMultiByte(CP_UTF8, path);
    if (!FindNewest(volume, path, orderKey2, record))
        record = {path, 0, 0, 0, 1};
    CLocalFragmentFile file(&System);
    file.ConstructFromCatalogue(
        CFileName(TapeFileSystemOf(volume).GetFileSystemType()),
        {name, record.Position, record.Size, record.FileTime, 0, 0, record.OrderKey2});
    const auto destination = Base / "restored";
    // Removing the previous output keeps a failed restore from reading back stale bytes.
    std::filesystem::remove(destination);
    file.SetDestination(destination.string());
    CStatus status = RunOperation(volume, 7,
                                  [&](CArchiveFileSystemOperation& operation)
                                  {
                                      operation.SetUserFragment(&file);
                                      operation.RestoreStart() = record.Position;
                                      operation.SetEarlyResult(early);
                                  });
    // The file is closed before its output is read back; a failed operation's status takes
    // precedence over the close status.
    CStatus closed = file.Close();
    out = ReadFile(destination);
    return status.Failed() ? status : closed;
}

CStatus TapeFixture::RestoreRange(const CVolumePointer& volume, const std::string& path, std::uint64_t offset,
                                  std::uint64_t length, Bytes& out)
{
    FileRecord record{};
    if (!FindNewest(volume, path, 0, record))
        record = {path, 0, 0, 0, 1};
    const auto destination = Base / "range";
    // The output file is truncated, and the fragment's stream writes `length` bytes for the file's
    // range starting at `offset`.
    int descriptor = ::open(destination.string().c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    CVantrelFragmentImpl fragment;
    fragment.FileName.FromMultiByte(CP_UTF8, path);
    fragment.OrderKey2 = record.OrderKey2;
    fragment.FileSize = record.Size;
    fragment.Stream.Descriptor = descriptor;
    fragment.Stream.Offset = offset;
    fragment.Stream.Length = length;
    CStatus status = RunOperation(volume, 8,
                                  [&](CArchiveFileSystemOperation& operation)
                                  {
                                      operation.SetSourceFragment(&fragment);
                                      operation.FragmentOffset() = offset;
                                      operation.RestoreStart() = record.Position;
                                  });
    ::close(descriptor);
    out = ReadFile(destination);
    return status;
}

std::map<std::string, Bytes> TapeFixture::ExtractWithTar(const std::vector<std::string>& archives)
{
    const auto folder = Base / ("extracted" + std::to_string(++Tapes));
    std::filesystem::create_directories(folder);
    std::string command = "tar -x -C '" + folder.string() + "'";
    // More than one archive is read as a multi-volume set, with each volume given its own -f in
    // order.
    if (archives.size() > 1)
        command += " -M";
    for (const auto& archive : archives)
        command += " -f '" + std::string(std::getenv("REELFS_FIXTURES")) + "/" + archive + "'";
    // tar's error output is discarded; only its exit status, expected to be 0, is checked.
    EXPECT_EQ(std::system((command + " 2>/dev/null").c_str()), 0) << command;
    std::map<std::string, Bytes> members;
    // Members are keyed by their path relative to the extraction folder, and only regular files
    // are kept.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder))
        if (entry.is_regular_file())
            members[std::filesystem::relative(entry.path(), folder).string()] = ReadFile(entry.path());
    return members;
}
