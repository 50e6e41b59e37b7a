// A scan and the home database's write lock, in one process: a scan whose walk ends before its tape's
// fingerprint has been read lets the lock go meanwhile, and what it stores then.
#include "CScanDriver.h"
#include "HostTestSupport.h"

#include "vnservice/CDatabase.h"
#include "vnservice/ErrorGenerators.h"
#include "vnservice/HostErrors.h"

#include <future>
#include <map>
#include <thread>

namespace
{
class ScanLockTest : public HostTest
{
protected:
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
    std::string fingerprint;
    {
        CTapeImage image;
        ASSERT_TRUE(image.Open(tape).IsSuccess());
        ASSERT_TRUE(image.DigestContents(fingerprint).IsSuccess());
    }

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
        const std::int64_t stored = StoredPages();
        CSet<CMedium, 1>::pointer medium;
        CSet<CVolume, 1>::pointer volume;
        ASSERT_TRUE(host.OpenImage(tape, medium).IsSuccess());
        ASSERT_TRUE(host.System.Database.Begin().IsSuccess());
        ASSERT_TRUE(host.Mount(medium, volume).IsSuccess());
        std::promise<CTapeFingerprint> read;
        std::size_t items = 0;
        CScanSummary summary;
        CStatus status;
        std::thread scan(
            [&]
            {
                status = CScanDriver::Run(
                    host, volume, summary, [&](const CScanProgress&) { ++items; }, read.get_future().share());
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
            continue;
        }
        EXPECT_EQ(items, 2 * oneWalk);
        EXPECT_EQ(Reelfs({"ls", other}).Out, serial[other]);
        EXPECT_EQ(Lines(Reelfs({"volumes"}).Out).size(), 2u);
    }
}
} // namespace
