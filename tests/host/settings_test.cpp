#include "vnservice/CConfiguration.h"
#include "vnservice/CDatabase.h"
#include "vnservice/CPersistanceEngine.h"
#include "vnservice/CSystem.h"
#include "vnservice/HostErrors.h"

#include "LockHolder.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

namespace
{
class TempHome : public ::testing::Test
{
protected:
    TempFolder Temp{"reelfs-host-"};
    std::filesystem::path Home = Temp.Path() / "home";
};

TEST_F(TempHome, system_identity_is_made_once_and_kept)
{
    std::uint32_t first = 0;
    {
        CSystem system;
        ASSERT_TRUE(system.Open(Home.string()).IsSuccess());
        first = system.GetID().GetValue();
        EXPECT_NE(first, 0u);
    }
    CSystem again;
    ASSERT_TRUE(again.Open(Home.string()).IsSuccess());
    EXPECT_EQ(again.GetID().GetValue(), first);
}

TEST_F(TempHome, a_home_whose_database_another_command_holds_fails_when_the_wait_runs_out)
{
    CDatabase holder;
    const std::string path = (Home / "reelfs.db").string();
    std::filesystem::create_directories(Home);
    ASSERT_TRUE(holder.Open(path).IsSuccess());
    ASSERT_TRUE(holder.Begin().IsSuccess());

    CSystem waiting;
    waiting.Database.SetBusyTimeout(200);
    const auto start = std::chrono::steady_clock::now();
    CStatus status = waiting.Open(Home.string());
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
    EXPECT_EQ(status.GetInternalErrorCode(), HostErrorDatabase);
    EXPECT_NE(status.ToString().find("(" + path + "): another command holds it"), std::string::npos)
        << status.ToString();

    ASSERT_TRUE(holder.Rollback().IsSuccess());
    CSystem after;
    EXPECT_TRUE(after.Open(Home.string()).IsSuccess());
}

// A holder at work refreshes its note; one that runs without doing so (blocked on a full pipe, a paused
// terminal, a hung mount) or is stopped may never let go.
TEST_F(TempHome, a_wait_lasts_while_the_holder_works_and_names_an_idle_or_stopped_one_when_it_gives_up)
{
    const std::string path = (Home / "reelfs.db").string();
    ASSERT_TRUE(CSystem().Open(Home.string()).IsSuccess());
    using std::chrono::milliseconds;
    enum Holding
    {
        Working,
        Idle,
        Stopped,
    };
    const struct
    {
        Holding How;
        const char* Named; // how the failure names the holder after its process
    } cases[] = {{Working, ""}, {Idle, ", not seen at work for 0.6 s"}, {Stopped, ", stopped"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.How);
        LockHolder holder(path, "reelfs scan", c.How == Working ? LockHolder::AtWork : LockHolder::Idle);
        ASSERT_TRUE(holder.Held);
        if (c.How == Stopped)
            ::kill(holder.Pid, SIGSTOP);
        const std::string named = "reelfs scan, process " + std::to_string(holder.Pid);

        CDatabase waiting;
        ASSERT_TRUE(waiting.Open(path).IsSuccess());
        waiting.SetBusyTimeout(600);
        std::vector<CDatabase::CWait> told;
        waiting.SetWaitListener([&](const CDatabase::CWait& wait) { told.push_back(wait); });
        // The holder lets go after three times the busy timeout, which only one at work is waited for.
        std::thread letGo(
            [&]
            {
                std::this_thread::sleep_for(milliseconds(1800));
                holder.LetGo();
            });
        const auto start = std::chrono::steady_clock::now();
        CStatus status = waiting.Begin();
        const auto waited = std::chrono::steady_clock::now() - start;
        letGo.join();
        ASSERT_FALSE(told.empty());
        EXPECT_TRUE(told.back().Ended);
        EXPECT_EQ(told.front().Holder, named + (c.How == Stopped ? ", stopped" : ""));
        if (c.How == Working)
        {
            EXPECT_TRUE(status.IsSuccess()) << status.ToString();
            EXPECT_GE(waited, milliseconds(1800));
            EXPECT_TRUE(waiting.Rollback().IsSuccess());
            continue;
        }
        EXPECT_LT(waited, milliseconds(1800));
        EXPECT_EQ(status.GetInternalErrorCode(), HostErrorDatabase);
        EXPECT_NE(status.ToString().find("another command holds it (" + named + c.Named +
                                         "); this command can be run again once that one has ended"),
                  std::string::npos)
            << status.ToString();
    }
}

// What a command settles as it opens its home (tables, first settings) is only read where the database
// holds it, beside another command that holds the write lock; where it is missing, it is made under the
// write lock, had once the holder lets go, and looked for again first: the holder may have made it.
TEST_F(TempHome, settled_work_reads_beside_a_holder_and_makes_under_the_write_lock_what_is_missing)
{
    const std::string path = (Home / "reelfs.db").string();
    std::filesystem::create_directories(Home);
    CDatabase holder, settling;
    ASSERT_TRUE(holder.Open(path).IsSuccess());
    ASSERT_TRUE(settling.Open(path).IsSuccess());
    settling.SetBusyTimeout(5000);
    int runs = 0;
    // Makes the table and its one row where they are missing.
    const auto work = [&]
    {
        ++runs;
        CDatabase::CStatement row;
        CStatus status = settling.Execute("CREATE TABLE IF NOT EXISTS made (key TEXT PRIMARY KEY)");
        if (status.IsSuccess())
            status = settling.Prepare("SELECT 1 FROM made WHERE key = 'first'", row);
        if (status.IsSuccess() && !row.Step())
            status = row.LastStatus().Failed() ? row.LastStatus()
                                               : settling.Execute("INSERT INTO made VALUES ('first')");
        return status;
    };
    const auto rows = [&]
    {
        CDatabase::CStatement count;
        return settling.Prepare("SELECT count(*) FROM made", count).IsSuccess() && count.Step()
                   ? count.ColumnInt(0)
                   : -1;
    };
    ASSERT_TRUE(settling.Execute("CREATE TABLE made (key TEXT PRIMARY KEY)").IsSuccess());
    for (const bool whole : {false, true})
    {
        SCOPED_TRACE(whole ? "whole" : "missing");
        runs = 0;
        ASSERT_TRUE(holder.Begin().IsSuccess());
        if (whole)
        {
            // Read beside the holder, which does not let go.
            const CStatus status = settling.Settle(work);
            EXPECT_TRUE(status.IsSuccess()) << status.ToString();
            EXPECT_EQ(runs, 1);
            ASSERT_TRUE(holder.Rollback().IsSuccess());
            EXPECT_EQ(rows(), 1);
            continue;
        }
        // The table is there, the row missing, as in a home made before the row was: the work reads
        // before it writes. The holder adds the row while the settling command has found it missing and
        // waits for the lock.
        ASSERT_TRUE(holder.Execute("INSERT INTO made VALUES ('first')").IsSuccess());
        std::atomic<bool> waiting = false;
        settling.SetWaitListener([&](const CDatabase::CWait& wait) { waiting = !wait.Ended; });
        CStatus status;
        std::thread settle([&] { status = settling.Settle(work); });
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(4);
             !waiting && std::chrono::steady_clock::now() < until;)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_TRUE(holder.Commit().IsSuccess());
        settle.join();
        settling.SetWaitListener({});
        EXPECT_TRUE(status.IsSuccess()) << status.ToString();
        EXPECT_EQ(runs, 2);
        EXPECT_EQ(settling.TransactionDepth(), 0);
        EXPECT_EQ(rows(), 1);
    }
}

TEST_F(TempHome, settings_survive_a_restart_and_bad_numbers_are_refused)
{
    {
        CSystem system;
        ASSERT_TRUE(system.Open(Home.string()).IsSuccess());
        CPersistanceEngine::CNode node(system.Database, "fs");
        ASSERT_TRUE(node.WriteNumber(u"BlockSize", 10240).IsSuccess());
        ASSERT_TRUE(node.WriteText(u"Standard", u"GNU \u00E9").IsSuccess());
        ASSERT_TRUE(node.WriteText(u"Junk", u"12x").IsSuccess());
        CPersistanceEngine::CNode other(system.Database, "other");
        ASSERT_TRUE(other.WriteNumber(u"BlockSize", 512).IsSuccess());
    }
    CSystem system;
    ASSERT_TRUE(system.Open(Home.string()).IsSuccess());
    CPersistanceEngine::CNode node(system.Database, "fs");
    std::uint32_t size = 0;
    ASSERT_TRUE(node.ReadNumber(u"BlockSize", size).IsSuccess());
    EXPECT_EQ(size, 10240u);
    WString text;
    ASSERT_TRUE(node.ReadString(u"Standard", text).IsSuccess());
    EXPECT_EQ(text, u"GNU \u00E9");
    EXPECT_FALSE(node.HasValue(u"Missing"));
    std::uint32_t untouched = 7;
    EXPECT_TRUE(node.ReadNumber(u"Missing", untouched).IsSuccess());
    EXPECT_EQ(untouched, 7u);
    EXPECT_EQ(node.ReadNumber(u"Junk", untouched).GetInternalErrorCode(), HostErrorBadSetting);
    EXPECT_EQ(node.ReadString(u"Missing", text).GetInternalErrorCode(), HostErrorNoSetting);
}

TEST(Configuration, reads_sections_and_keys_ignoring_case)
{
    CConfiguration configuration;
    configuration.LoadText("; comment\n[MXFREELFS]\n  Scan File Sizes = 1 \r\nMXF Dictionary=/x/dict.xml\n"
                           "[other]\nScan File Sizes=0\nbroken line\n");
    WString value;
    ASSERT_TRUE(configuration.GetValue(u"mxfreelfs", u"SCAN FILE SIZES", value));
    EXPECT_EQ(value, u"1");
    ASSERT_TRUE(configuration.GetValue(u"MXFREELFS", u"MXF Dictionary", value));
    EXPECT_EQ(value, u"/x/dict.xml");
    EXPECT_FALSE(configuration.GetValue(u"MXFREELFS", u"MXF Transform", value));
}
} // namespace
