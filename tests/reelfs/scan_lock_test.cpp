// A scan and the home database's write lock, in one process: a scan whose walk ends before its tape's
// fingerprint has been read lets the lock go meanwhile, and what it stores then; nothing of a scan is
// stored on any way out but its last commit; a long walk, and the wait for the fingerprint after it, are
// seen at work by the commands that wait for the lock; a scan opens a new image without waiting for the
// lock, and reads it no more once it has failed.
#include "CScanDriver.h"
#include "HostTestSupport.h"

#include "vnservice/CDatabase.h"
#include "vnservice/ErrorGenerators.h"
#include "vnservice/HostErrors.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <future>
#include <map>
#include <new>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>

namespace
{
// An image of `records` records of 8 MiB of zeros, which no layout takes for its own, on a few kilobytes
// of disk: the records' bytes are holes.
std::string HollowImage(const std::filesystem::path& path, int records)
{
    constexpr std::uint32_t Record = 8 << 20;
    std::ofstream out(path, std::ios::binary);
    const char length[4] = {0, 0, static_cast<char>(Record >> 16), 0};
    for (int i = 0; i < records; ++i)
    {
        out.write(length, 4);
        out.seekp(Record, std::ios::cur);
        out.write(length, 4);
    }
    out.write("\0\0\0\0\0\0\0\0", 8);
    return path.string();
}

// A child process that, once started, waits for the write lock of a home database as a command of
// reelfs does, and ends with 0 when it had it. Another process, as a note that names this one names no
// holder to it. Forked from the test: make it before this process has a thread or an open connection.
class LockWaiter
{
public:
    LockWaiter(const std::string& database, int busyTimeout)
    {
        int go[2];
        if (::pipe2(go, O_CLOEXEC) != 0)
            return;
        Pid = ::fork();
        if (Pid == 0)
        {
            ::close(go[1]);
            char byte = 0;
            if (::read(go[0], &byte, 1) != 1)
                ::_exit(2);
            CDatabase waiting;
            waiting.SetBusyTimeout(busyTimeout);
            ::_exit(waiting.Open(database).IsSuccess() && waiting.Begin().IsSuccess() ? 0 : 1);
        }
        ::close(go[0]);
        Go = go[1];
    }
    ~LockWaiter()
    {
        if (Go >= 0)
            ::close(Go);
        if (Pid > 0)
            ::waitpid(Pid, nullptr, 0);
    }
    LockWaiter(const LockWaiter&) = delete;
    LockWaiter& operator=(const LockWaiter&) = delete;

    void Start() { EXPECT_EQ(::write(Go, "", 1), 1); }
    // Whether the child had the lock.
    bool Finish()
    {
        int status = 0;
        const bool ended = ::waitpid(std::exchange(Pid, -1), &status, 0) > 0;
        return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }

private:
    pid_t Pid = -1;
    int Go = -1;
};

class ScanLockTest : public HostTest
{
protected:
    // Mounts the tape as reelfs scan does, with the write lock taken before the mount.
    static void MountForScan(CHost& host, const std::string& tape, CSet<CVolume, 1>::pointer& volume)
    {
        CSet<CMedium, 1>::pointer medium;
        ASSERT_TRUE(host.OpenImage(tape, medium).IsSuccess());
        ASSERT_TRUE(host.System.Database.Begin().IsSuccess());
        ASSERT_TRUE(host.Mount(medium, volume).IsSuccess());
    }

    static std::string Fingerprint(const std::string& tape)
    {
        CTapeImage image;
        std::string fingerprint;
        EXPECT_TRUE(image.Open(tape).IsSuccess());
        EXPECT_TRUE(image.DigestContents(fingerprint).IsSuccess());
        return fingerprint;
    }

    // The catalogue pages the home stores, counted once the write lock is had: a scan that kept it while
    // its fingerprint is read keeps this waiting until the wait gives up. -1 when it does.
    std::int64_t StoredPages()
    {
        CDatabase beside;
        CDatabase::CStatement pages;
        if (beside.Open(Home + "/reelfs.db").Failed() || beside.Begin().Failed() ||
            beside.Prepare("SELECT count(*) FROM catalogue_pages", pages).Failed() || !pages.Step())
            return -1;
        return pages.ColumnInt(0);
    }
};

// A scan whose walk ends before its tape's fingerprint has been read lets the write lock go meanwhile,
// with nothing of it stored, and then stores the catalogue it walked with the fingerprint, in place of
// the whole catalogue the volume had. Where another tape of its identity was catalogued in between, the
// tape is mounted and walked again and takes the next number; where the fingerprint cannot be read, the
// volume keeps the catalogue it had.
TEST_F(ScanLockTest, a_scan_lets_the_write_lock_go_while_its_fingerprint_is_read)
{
    const std::string tape = MakeTape("tape", BatchArchive(1, 30));
    const std::string other = MakeTape("other", BatchArchive(2, 5));
    // It begins as the tape does, and so is taken for a copy of its volume, whose catalogue takes more
    // pages.
    const std::string longer = MakeTape("longer", BatchArchive(1, 3000));
    Home = (Folder / "serial").string();
    std::map<std::string, std::string> serial;
    for (const std::string& image : {tape, other, longer})
    {
        ASSERT_EQ(Reelfs({"scan", image}).Exit, 0);
        serial[image] = Reelfs({"ls", image}).Out;
    }
    const std::string fingerprint = Fingerprint(tape);

    enum Meanwhile
    {
        Nothing,
        OtherScanned,
        Unreadable,
    };
    struct Case
    {
        Meanwhile What;
        // Whether the volume has the longer tape's catalogue before the scan.
        bool OverLonger;
    };
    std::size_t oneWalk = 0;
    for (const Case& c : {Case{Nothing, true}, Case{OtherScanned, false}, Case{Unreadable, true}})
    {
        SCOPED_TRACE(c.What);
        Home = (Folder / ("home" + std::to_string(c.What))).string();
        if (c.OverLonger)
        {
            ASSERT_EQ(Reelfs({"scan", longer}).Exit, 0);
        }
        CHost host;
        ASSERT_TRUE(host.Open(Home).IsSuccess());
        std::vector<std::string> details;
        host.Detail = [&](const std::string& text) { details.push_back(text); };
        const std::int64_t stored = StoredPages();
        CSet<CVolume, 1>::pointer volume;
        ASSERT_NO_FATAL_FAILURE(MountForScan(host, tape, volume));
        std::promise<CTapeFingerprint> read;
        std::size_t items = 0;
        CScanSummary summary;
        CStatus status;
        std::thread scan(
            [&]
            {
                status = CScanDriver::Run(host, volume, summary, read.get_future().share(),
                                          [&](const CScanProgress&) { ++items; });
            });
        // Nothing fails before the scan is given its fingerprint, which it waits for.
        EXPECT_EQ(StoredPages(), stored) << "the scan stored pages without its fingerprint";
        if (c.What == OtherScanned)
        {
            EXPECT_EQ(Reelfs({"scan", other}).Exit, 0);
        }
        if (c.What == Unreadable)
            read.set_value(
                {CErrorGenMessage("Test", __LINE__, HostErrorTapeImage, {tape, "cannot be read"}), ""});
        else
            read.set_value({CStatus::Success(), fingerprint});
        scan.join();

        if (c.What == Unreadable)
        {
            EXPECT_EQ(status.GetInternalErrorCode(), HostErrorTapeImage);
            EXPECT_EQ(Reelfs({"ls", longer}).Out, serial[longer]);
            continue;
        }
        EXPECT_TRUE(status.IsSuccess()) << status.ToString();
        CRunResult listed = Reelfs({"ls", tape});
        EXPECT_EQ(listed.Out, serial[tape]) << listed.Err;
        if (c.What == Nothing)
        {
            oneWalk = items;
            EXPECT_GT(oneWalk, 0u);
            EXPECT_TRUE(details.empty());
            continue;
        }
        EXPECT_EQ(items, 2 * oneWalk);
        // What -v shows tells why the walk's events come twice.
        ASSERT_EQ(details.size(), 1u);
        EXPECT_NE(details[0].find("is mounted and walked again"), std::string::npos) << details[0];
        EXPECT_EQ(Reelfs({"ls", other}).Out, serial[other]);
        EXPECT_EQ(Lines(Reelfs({"volumes"}).Out).size(), 2u);
    }
}

// Nothing a scan catalogued is stored but by its last commit: not when that commit fails, under the lock
// held from the mount or under the one taken again, nor when the scan ends by an exception once it has
// let the lock go to wait for its fingerprint, nor when the host closes after any of them. The volume
// keeps the catalogue it had, and the lock is let go.
TEST_F(ScanLockTest, nothing_of_a_scan_is_stored_but_by_its_last_commit)
{
    const std::string tape = MakeTape("tape", BatchArchive(1, 30));
    // Taken for a copy of the tape's volume, with a catalogue of more pages.
    const std::string longer = MakeTape("longer", BatchArchive(1, 3000));
    const std::string fingerprint = Fingerprint(tape);
    enum Failing
    {
        CommitUnderTheFirstLock,
        CommitUnderTheLockTakenAgain,
        ExceptionWithoutTheLock,
    };
    for (const Failing failing :
         {CommitUnderTheFirstLock, CommitUnderTheLockTakenAgain, ExceptionWithoutTheLock})
    {
        SCOPED_TRACE(failing);
        Home = (Folder / ("home" + std::to_string(failing))).string();
        ASSERT_EQ(Reelfs({"scan", longer}).Exit, 0);
        const std::string before = Reelfs({"ls", longer}).Out;
        {
            CHost host;
            ASSERT_TRUE(host.Open(Home).IsSuccess());
            CSet<CVolume, 1>::pointer volume;
            ASSERT_NO_FATAL_FAILURE(MountForScan(host, tape, volume));
            if (failing != ExceptionWithoutTheLock)
                host.System.Database.FailCommitAfter(0);
            std::promise<CTapeFingerprint> read;
            if (failing == CommitUnderTheFirstLock)
                read.set_value({CStatus::Success(), fingerprint});
            CScanSummary summary;
            CStatus status;
            bool threw = false;
            std::thread scan(
                [&]
                {
                    try
                    {
                        status = CScanDriver::Run(host, volume, summary, read.get_future().share());
                    }
                    catch (const std::bad_alloc&)
                    {
                        threw = true;
                    }
                });
            if (failing != CommitUnderTheFirstLock)
            {
                // Had once the scan has walked the tape and let the lock go.
                EXPECT_GE(StoredPages(), 0);
                if (failing == ExceptionWithoutTheLock)
                    read.set_exception(std::make_exception_ptr(std::bad_alloc()));
                else
                    read.set_value({CStatus::Success(), fingerprint});
            }
            scan.join();
            EXPECT_EQ(threw, failing == ExceptionWithoutTheLock);
            EXPECT_TRUE(threw || status.Failed());
            EXPECT_EQ(host.System.Database.TransactionDepth(), 0);
        }
        const std::string after = Reelfs({"ls", longer}).Out;
        EXPECT_TRUE(after == before) << "the volume lists " << Lines(after).size() << " files, not "
                                     << Lines(before).size();
    }
}

// A scan that holds the write lock for longer than a command waits for a holder it cannot see at work is
// seen at work all along: in a long walk (a tape of millions of files; here one whose items come slowly),
// and in the wait for its fingerprint after the walk, which lasts as long again at most. The command waits,
// and has the lock once the catalogue is stored. The times are scaled down: the scan refreshes its note
// every 100 ms at most, the command gives up after 600 ms, and the walk takes 3 s, after which the
// fingerprint is there, or comes 1.3 s after the last item: well within the wait, which lasts as long as
// the walk took, however slow the machine makes the walk.
TEST_F(ScanLockTest, a_long_walk_and_the_wait_for_the_fingerprint_after_it_are_seen_at_work)
{
    const std::string tape = MakeTape("tape", BatchArchive(1, 600));
    const std::string fingerprint = Fingerprint(tape);
    for (const bool waits : {false, true})
    {
        SCOPED_TRACE(waits ? "the fingerprint comes after the walk" : "the fingerprint is there");
        Home = (Folder / (waits ? "waits" : "walks")).string();
        ASSERT_EQ(Reelfs({"volumes"}).Exit, 0);
        LockWaiter waiter(Home + "/reelfs.db", 600);
        CHost host;
        ASSERT_TRUE(host.Open(Home).IsSuccess());
        host.System.Database.SetHolderName("reelfs scan");
        host.System.Database.SetBusyTimeout(1000);
        std::vector<std::string> details;
        host.Detail = [&](const std::string& text) { details.push_back(text); };
        CSet<CVolume, 1>::pointer volume;
        ASSERT_NO_FATAL_FAILURE(MountForScan(host, tape, volume));
        waiter.Start();
        std::atomic<std::size_t> items{0};
        // When the last item came.
        std::atomic<std::chrono::steady_clock::time_point> lastItem{};
        std::promise<CTapeFingerprint> read;
        bool heldMeanwhile = true;
        // Once the items have stopped coming, and then for as long as the waiter would wait for a holder
        // it cannot see at work, twice over, counted from the last item.
        std::thread reader(
            [&]
            {
                for (std::size_t seen = 0; waits && (seen == 0 || seen != items);)
                {
                    seen = items;
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                }
                if (waits)
                {
                    std::this_thread::sleep_until(lastItem.load() + std::chrono::milliseconds(1300));
                    heldMeanwhile = std::filesystem::exists(Home + "/reelfs.db-holder");
                }
                read.set_value({CStatus::Success(), fingerprint});
            });
        CScanSummary summary;
        const auto start = std::chrono::steady_clock::now();
        CStatus status = CScanDriver::Run(host, volume, summary, read.get_future().share(),
                                          [&](const CScanProgress&)
                                          {
                                              lastItem = std::chrono::steady_clock::now();
                                              ++items;
                                              std::this_thread::sleep_for(std::chrono::milliseconds(5));
                                          });
        reader.join();
        EXPECT_TRUE(status.IsSuccess()) << status.ToString();
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(waits ? 4200 : 3000));
        EXPECT_TRUE(heldMeanwhile) << "the scan let the lock go before its fingerprint came";
        EXPECT_TRUE(details.empty());
        EXPECT_TRUE(waiter.Finish()) << "the waiting command gave up";
    }
}

// A scan that fails before it needs its tape's fingerprint (here: the tape is of no known layout) stops
// reading the image for it: it ends in the time of its failure, not in that of a read of many gigabytes.
TEST_F(ScanLockTest, a_failed_scan_stops_reading_its_image)
{
    // 16 GiB, of which the scan reads at most half.
    const std::string big = HollowImage(Folder / "big.tap", 2048);
    const std::uint64_t size = std::filesystem::file_size(big);
    const std::uint64_t before = BytesRead();
    CRunResult scanned = Reelfs({"scan", big});
    EXPECT_EQ(scanned.Exit, 1);
    EXPECT_NE(scanned.Err.find("is of no known layout"), std::string::npos) << scanned.Err;
    EXPECT_LT(BytesRead() - before, size / 2);
}

// A scan opens a new image, and so starts to read it for its fingerprint, without waiting for the write
// lock: the image's new index is kept with the fingerprint, in the transaction that stores the catalogue.
TEST_F(ScanLockTest,
       a_scan_opens_a_new_image_without_waiting_for_the_lock_and_keeps_its_index_with_its_fingerprint)
{
    const std::string tape = MakeTape("tape", BatchArchive(1, 5));
    CHost host;
    ASSERT_TRUE(host.Open(Home).IsSuccess());
    host.System.Database.SetBusyTimeout(3000);
    CDatabase holder;
    ASSERT_TRUE(holder.Open(Home + "/reelfs.db").IsSuccess());
    ASSERT_TRUE(holder.Begin().IsSuccess());
    CSet<CMedium, 1>::pointer medium;
    const auto start = std::chrono::steady_clock::now();
    ASSERT_TRUE(host.OpenImage(tape, medium, CTapeImage::IndexKeeping::WithDigest).IsSuccess());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(3000));
    CFingerprintRead fingerprint(medium);
    ASSERT_TRUE(holder.Rollback().IsSuccess());

    CSet<CVolume, 1>::pointer volume;
    ASSERT_TRUE(host.System.Database.Begin().IsSuccess());
    ASSERT_TRUE(host.Mount(medium, volume).IsSuccess());
    CScanSummary summary;
    ASSERT_TRUE(CScanDriver::Run(host, volume, summary, fingerprint.Result()).IsSuccess());
    CTapeImage image;
    ASSERT_TRUE(image.Open(tape, &host.System.TapeIndexes).IsSuccess());
    std::string kept;
    EXPECT_TRUE(image.GetKeptDigest(kept));
    EXPECT_EQ(kept, Fingerprint(tape));
}
} // namespace
