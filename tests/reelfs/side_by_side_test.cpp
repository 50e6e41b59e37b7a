// Commands started at once on one home, as separate reelfs processes: scans of a batch of tapes on a
// home that does not exist yet (or is an empty folder) each catalogue their tape as a scan alone does,
// under one time zone, the one of the command that made the home; on the home they made, listings and
// restores run beside scans, and a scan killed amid its walk costs the others nothing. Scans of large
// images, each read whole for its fingerprint, run beside other commands, and commands that only read run
// to their end while another holds the write lock. A listing or a restore of a tape whose scan stores its
// catalogue meanwhile, over that of another tape of its identity, never gives the other tape's catalogue.
// Settings changed at once, of several volumes or of one, are all kept.
#include "HostTestSupport.h"
#include "LockHolder.h"

#include "../TarFile/TarTestSupport.h"

#include "vnservice/CDatabase.h"
#include "vnservice/CPersistanceEngine.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <set>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace
{
constexpr int Tapes = 6;
// Files on the tape whose scan is killed: enough to keep it busy for a while.
constexpr std::size_t BigFiles = 2000;

// The state letter of a process in /proc ('T' when stopped, 'Z' when it has ended and is not yet
// waited for); 0 when there is no such process.
char ProcessState(pid_t pid)
{
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    const std::size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? 0 : line[close + 2];
}

// Whether the home's note names the process as the holder of the database's write lock.
bool HoldsLock(const std::string& home, pid_t pid)
{
    std::ifstream note(home + "/reelfs.db-holder");
    long long named = 0;
    return note >> named && named == pid;
}

// How many items a scan run with -v has posted the event of.
std::size_t ItemsPosted(const std::string& errors)
{
    const std::string text = ReadFile(errors);
    std::size_t items = 0;
    for (std::size_t at = text.find("event 0x40080263: "); at != std::string::npos;
         at = text.find("event 0x40080263: ", at + 1))
        ++items;
    return items;
}

// Stops a scan run with -v once it has posted the events of `items` items of its walk and holds the
// home's write lock, which it does until its catalogue is stored; true when it was stopped so, false when
// it ended first.
bool StopMidWalk(const std::string& home, pid_t pid, const std::string& errors, std::size_t items)
{
    for (;;)
    {
        const char state = ProcessState(pid);
        if (state == 0 || state == 'Z')
            return false;
        if (!HoldsLock(home, pid) || ItemsPosted(errors) < items)
        {
            std::this_thread::sleep_for(std::chrono::microseconds(100));
            continue;
        }
        ::kill(pid, SIGSTOP);
        char now = 0;
        while ((now = ProcessState(pid)) != 'T' && now != 'Z' && now != 0)
            std::this_thread::yield();
        // The note goes before the lock does: still there, the catalogue is not stored.
        if (now == 'T' && HoldsLock(home, pid))
            return true;
        ::kill(pid, SIGCONT);
    }
}

// A reelfs process with its output going to files.
struct Child
{
    pid_t Pid = -1;
    std::string Out, Err;
};

class SideBySideTest : public HostTest
{
protected:
    void SetUp() override
    {
        HostTest::SetUp();
        for (int tape = 1; tape <= Tapes; ++tape)
            Images.push_back(MakeTape("t" + std::to_string(tape), BatchArchive(tape, 20)));
        Big = MakeTape("big", BatchArchive(0, static_cast<int>(BigFiles)));
        for (int tape = 0; tape < Tapes; ++tape)
        {
            Home = (Folder / "serial").string();
            ASSERT_EQ(Reelfs({"scan", Images[tape]}).Exit, 0);
            Serial.push_back(Reelfs({"ls", Images[tape]}).Out);
            ASSERT_EQ(Lines(Serial.back()).size(), 20u);
        }
    }

    // Starts reelfs on `home` with the arguments, under TZ=`zone` when one is given.
    Child Start(const std::string& home, const std::vector<std::string>& args, const std::string& zone = "")
    {
        Child child;
        const std::string name = "child" + std::to_string(++Started);
        child.Out = (Folder / (name + ".out")).string();
        child.Err = (Folder / (name + ".err")).string();
        const CExecWords argv(ProgramWords(home, args));
        std::vector<std::string> variables;
        for (char** variable = environ; *variable; ++variable)
            if (zone.empty() || std::string_view(*variable).substr(0, 3) != "TZ=")
                variables.emplace_back(*variable);
        if (!zone.empty())
            variables.push_back("TZ=" + zone);
        const CExecWords envp(std::move(variables));

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, child.Out.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, child.Err.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
        EXPECT_EQ(posix_spawn(&child.Pid, argv.Get()[0], &actions, nullptr, argv.Get(), envp.Get()), 0);
        posix_spawn_file_actions_destroy(&actions);
        return child;
    }

    // The exit status; -1 for a process that a signal ended.
    static int Wait(const Child& child)
    {
        int status = 0;
        EXPECT_EQ(::waitpid(child.Pid, &status, 0), child.Pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Waits for each scan and checks that it succeeded; with `listed`, that its tape lists as after a
    // scan alone.
    void ExpectScanned(const std::vector<Child>& scans, bool listed)
    {
        for (int tape = 0; tape < Tapes; ++tape)
        {
            SCOPED_TRACE("scan of t" + std::to_string(tape + 1));
            EXPECT_EQ(Wait(scans[tape]), 0) << ReadFile(scans[tape].Err);
            if (!listed)
                continue;
            CRunResult listing = Reelfs({"ls", Images[tape]});
            EXPECT_EQ(listing.Exit, 0) << listing.Err;
            EXPECT_EQ(listing.Out, Serial[tape]);
        }
    }

    // A tape of largeN/data.bin, `megabytes` MiB of bytes of its own, and largeN/end.txt.
    std::string LargeTape(int tape, std::uint64_t megabytes)
    {
        const std::string name = "large" + std::to_string(tape);
        const std::filesystem::path archive = Folder / (name + ".tar");
        {
            std::ofstream out(archive, std::ios::binary);
            char size[12];
            std::snprintf(size, sizeof size, "%011llo", static_cast<unsigned long long>(megabytes << 20));
            const TarHeaderBlock header = tartest::UstarBlock(name + "/data.bin", size);
            out.write(reinterpret_cast<const char*>(&header), sizeof header);
            std::string mebibyte(1 << 20, static_cast<char>(tape));
            for (std::uint64_t piece = 0; piece < megabytes; ++piece)
            {
                std::memcpy(mebibyte.data(), &piece, sizeof piece);
                out << mebibyte;
            }
            out << tartest::Entry(tartest::UstarBlock(name + "/end.txt"), "end\n") << tartest::ArchiveEnd();
        }
        const std::string image = (Folder / (name + ".tap")).string();
        EXPECT_EQ(Reelfs({"mktape", "-o", image, archive.string()}).Exit, 0);
        std::filesystem::remove(archive);
        return image;
    }

    std::vector<std::string> Images;
    std::string Big;
    std::vector<std::string> Serial;
    int Started = 0;
};

TEST_F(SideBySideTest, scans_started_at_once_on_a_new_home_each_catalogue_their_tape)
{
    const std::string zones[Tapes] = {"UTC0", "EST5", "CST6", "MST7", "PST8", "JST-9"};
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string home = (Folder / ("home" + std::to_string(round))).string();
        // Half the rounds find the home as a folder someone made for it, empty.
        if (round % 2 == 1)
            std::filesystem::create_directories(home);
        std::vector<Child> scans;
        for (int tape = 0; tape < Tapes; ++tape)
            scans.push_back(Start(home, {"scan", Images[tape]}, zones[tape]));
        Home = home;
        ExpectScanned(scans, true);

        // The home keeps the zone of one of the scans, and every later command runs under it.
        const CRunResult volumes = Reelfs({"volumes"});
        std::set<std::string> named;
        for (const std::string& zone : zones)
            if (volumes.Err.find("in the time zone " + zone + ",") != std::string::npos)
                named.insert(zone);
        EXPECT_EQ(named.size(), 1u) << volumes.Err;
        EXPECT_EQ(Lines(volumes.Out).size(), static_cast<std::size_t>(Tapes));

        // On the home they made: the tapes scanned again, beside a listing and a restore of a scanned
        // tape and a scan that is killed amid its walk.
        Child killed = Start(home, {"-v", "scan", Big});
        scans.clear();
        for (int tape = 0; tape < Tapes; ++tape)
            scans.push_back(Start(home, {"scan", Images[tape]}));
        Child listing = Start(home, {"ls", Images[0]});
        Child restore = Start(home, {"restore", Images[1], "0/tape2/f7.txt"});
        // The big tape is catalogued whole, or not at all. A scan killed amid its walk leaves it as it
        // was; one that ended before it could be stopped so is scanned again.
        bool caught = false;
        bool catalogued = false;
        for (int attempt = 0; !caught && attempt < 5; ++attempt)
        {
            if (attempt > 0)
                killed = Start(home, {"-v", "scan", Big});
            caught = StopMidWalk(home, killed.Pid, killed.Err, BigFiles / 2);
            ::kill(killed.Pid, SIGKILL);
            Wait(killed);
            CRunResult big = Reelfs({"ls", Big});
            if (caught)
            {
                EXPECT_EQ(big.Exit == 0, catalogued) << big.Err;
            }
            if (big.Exit == 0)
                EXPECT_EQ(Lines(big.Out).size(), BigFiles);
            else
                EXPECT_NE(big.Err.find("has not been scanned"), std::string::npos) << big.Err;
            catalogued = big.Exit == 0;
        }
        EXPECT_TRUE(caught) << "no scan of the big tape was stopped amid its walk";
        ExpectScanned(scans, false);
        EXPECT_EQ(Wait(listing), 0) << ReadFile(listing.Err);
        EXPECT_EQ(ReadFile(listing.Out), Serial[0]);
        EXPECT_EQ(Wait(restore), 0) << ReadFile(restore.Err);
        EXPECT_EQ(ReadFile(restore.Out), "tape 2 file 7\n");

        // A scan of the big tape then does what it would have done.
        ASSERT_EQ(Reelfs({"scan", Big}).Exit, 0);
        EXPECT_EQ(Lines(Reelfs({"ls", Big}).Out).size(), BigFiles);
    }
}

// Three scans of large images, each read whole for its fingerprint, started at once with the scan of a
// small tape and a listing of a tape in an image the home has never read: all succeed and list as scans
// one at a time do. All the tapes begin alike: each takes its volume number once the others that took
// theirs first have stored their catalogues. REELFS_LARGE_IMAGE_MB sets the images' size (16 MiB
// when unset; some hundreds by hand).
TEST_F(SideBySideTest, scans_of_large_images_run_beside_other_commands)
{
    const char* size = std::getenv("REELFS_LARGE_IMAGE_MB");
    const std::uint64_t megabytes = size ? std::stoull(size) : 16;
    Home = (Folder / "serial").string();
    std::vector<std::string> large, serial;
    for (int tape = 1; tape <= 4; ++tape)
    {
        large.push_back(LargeTape(tape, megabytes));
        ASSERT_EQ(Reelfs({"scan", large.back()}).Exit, 0);
        serial.push_back(Reelfs({"ls", large.back()}).Out);
    }
    // The fourth tape is catalogued in the home, and then listed from a copy of its image.
    const std::string home = (Folder / "large").string();
    Home = home;
    ASSERT_EQ(Reelfs({"scan", large[3]}).Exit, 0);
    const std::string copy = (Folder / "copy.tap").string();
    std::filesystem::copy_file(large[3], copy);

    std::vector<Child> commands;
    for (int tape = 0; tape < 3; ++tape)
        commands.push_back(Start(home, {"scan", large[tape]}));
    commands.push_back(Start(home, {"scan", Images[0]}));
    commands.push_back(Start(home, {"ls", copy}));
    for (const Child& command : commands)
        EXPECT_EQ(Wait(command), 0) << ReadFile(command.Err);
    for (int tape = 0; tape < 3; ++tape)
        EXPECT_EQ(Reelfs({"ls", large[tape]}).Out, serial[tape]) << large[tape];
    EXPECT_EQ(Reelfs({"ls", Images[0]}).Out, Serial[0]);
    EXPECT_EQ(ReadFile(commands.back().Out), serial[3]);
    EXPECT_EQ(Lines(Reelfs({"volumes"}).Out).size(), 5u);
}

// Commands that only read the home run to their end while another command holds its write lock and is
// not seen at work, which a command that waited for the lock would give up on after 10 s: the listing of
// volumes, and a listing and a restore of a scanned tape in its image as it was. A scan of a new image
// reads it whole for its fingerprint meanwhile, and waits only to recognise its tape.
TEST_F(SideBySideTest, commands_that_only_read_run_while_another_holds_the_write_lock)
{
    const std::string large = LargeTape(1, 16);
    const std::uint64_t size = std::filesystem::file_size(large);
    const struct
    {
        std::vector<std::string> Args;
        std::string Out;
    } reads[] = {{{"volumes"}, Reelfs({"volumes"}).Out},
                 {{"ls", Images[0]}, Serial[0]},
                 {{"restore", Images[1], "0/tape2/f7.txt"}, "tape 2 file 7\n"}};
    LockHolder holder(Home + "/reelfs.db", "reelfs scan");
    ASSERT_TRUE(holder.Held);
    // All at once: the scan waits for the holder, and gives up on it after 10 s.
    const Child scan = Start(Home, {"scan", large});
    std::vector<Child> commands;
    for (const auto& read : reads)
        commands.push_back(Start(Home, read.Args));
    std::uint64_t scanned = 0;
    for (char state = ProcessState(scan.Pid); state != 0 && state != 'Z' && scanned < size;
         state = ProcessState(scan.Pid))
    {
        scanned = BytesRead(scan.Pid);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_GE(scanned, size) << "the scan did not read its image while the lock was held";
    for (std::size_t i = 0; i < commands.size(); ++i)
    {
        SCOPED_TRACE(reads[i].Args[0]);
        EXPECT_EQ(Wait(commands[i]), 0) << ReadFile(commands[i].Err);
        EXPECT_EQ(ReadFile(commands[i].Out), reads[i].Out);
    }
    holder.LetGo();
    EXPECT_EQ(Wait(scan), 0) << ReadFile(scan.Err);
    EXPECT_EQ(Lines(Reelfs({"ls", large}).Out).size(), 2u);
}

// x1 and x2 begin with the same member, and so are copies of one volume to the host; x1 is catalogued.
// x2 holds a member of 256 MiB, of holes on disk, whose reading for the fingerprint gives a listing and
// a restore of x2, started beside x2's scan, time to meet that scan's store at every point: the listing
// gives x2's catalogue or fails saying the catalogue is x1's, and the restore of a file of x1 only fails.
// Started at different times after the scan, in turn.
TEST_F(SideBySideTest, a_listing_beside_the_scan_of_another_tape_of_its_identity_never_gives_the_other_tape)
{
    using namespace tartest;
    const std::string same = Entry(UstarBlock("a.txt", "00000000026"), "the same first member\n");
    const std::string x1 =
        MakeTape("x1", same + Entry(UstarBlock("secret.bin", "00001113740"), std::string(300000, 'A')) +
                           Entry(UstarBlock("other.bin", "00000000006"), "other\n") + ArchiveEnd());
    // Records of 8 MiB: the member's are holes, but for the length words around them.
    const std::string x2 = (Folder / "x2.tap").string();
    {
        constexpr std::uint32_t Record = 8 << 20;
        const std::string first = same + Entry(UstarBlock("huge.bin", "02000000000"));
        const char length[4] = {0, 0, static_cast<char>(Record >> 16), 0};
        std::ofstream out(x2, std::ios::binary);
        for (std::uint64_t at = 0; at < first.size() + (256 << 20) + 1024; at += Record)
        {
            out.write(length, 4);
            if (at == 0)
                out << first;
            out.seekp(at == 0 ? Record - first.size() : Record, std::ios::cur);
            out.write(length, 4);
        }
        out.write("\0\0\0\0\0\0\0\0", 8);
    }
    // A listing of a tape never scanned says so without reading its image for the fingerprint.
    Home = (Folder / "x2 alone").string();
    const std::uint64_t read = BytesRead();
    const CRunResult unscanned = Reelfs({"ls", x2});
    EXPECT_NE(unscanned.Err.find("has not been scanned"), std::string::npos) << unscanned.Err;
    EXPECT_LT(BytesRead() - read, 64u << 20);
    ASSERT_EQ(Reelfs({"scan", x2}).Exit, 0);
    const std::string alone = Reelfs({"ls", x2}).Out;
    ASSERT_EQ(Lines(alone).size(), 2u) << alone;

    const std::string output = (Folder / "secret.bin").string();
    for (const int delay : {0, 0, 5, 10, 20, 40})
    {
        SCOPED_TRACE("started " + std::to_string(delay) + " ms after the scan");
        const std::string home = (Folder / ("round" + std::to_string(Started))).string();
        Home = home;
        ASSERT_EQ(Reelfs({"scan", x1}).Exit, 0);
        const Child scan = Start(home, {"scan", x2});
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        const Child listing = Start(home, {"ls", x2});
        const Child restore = Start(home, {"restore", x2, "0/secret.bin", "-o", output});
        EXPECT_EQ(Wait(scan), 0) << ReadFile(scan.Err);
        const int listed = Wait(listing);
        if (listed == 0)
            EXPECT_EQ(ReadFile(listing.Out), alone);
        else
        {
            EXPECT_EQ(ReadFile(listing.Out), "");
            EXPECT_NE(ReadFile(listing.Err).find("made from the tape in " + x1), std::string::npos)
                << ReadFile(listing.Err);
        }
        EXPECT_EQ(Wait(restore), 1) << ReadFile(restore.Err);
        EXPECT_FALSE(std::filesystem::exists(output));
        std::filesystem::remove(output);
    }
}

TEST_F(SideBySideTest, settings_changed_at_once_are_all_kept)
{
    // The home of the serial scans; each volume's identity by its image.
    std::map<std::string, std::string> identities;
    for (const std::string& line : Lines(Reelfs({"volumes"}).Out))
        identities[line.substr(line.rfind('\t') + 1)] = line.substr(0, line.find('\t'));
    ASSERT_EQ(identities.size(), static_cast<std::size_t>(Tapes));
    const std::string standards[] = {"GNU", "Posix"};
    for (int round = 0; round < 2; ++round)
    {
        SCOPED_TRACE("round " + std::to_string(round));
        // Every volume is given the next volume of this round, and the first also another standard.
        const std::string next = identities[Images[round]];
        std::vector<Child> sets;
        for (const std::string& image : Images)
            sets.push_back(Start(Home, {"set", image, "NextVolume=" + next}));
        sets.push_back(Start(Home, {"set", Images[0], "Standard=" + standards[round % 2]}));
        for (const Child& set : sets)
            EXPECT_EQ(Wait(set), 0) << ReadFile(set.Err);

        CDatabase database;
        ASSERT_TRUE(database.Open(Home + "/reelfs.db").IsSuccess());
        for (const std::string& image : Images)
        {
            WString kept;
            EXPECT_TRUE(CPersistanceEngine::CNode(database, identities[image])
                            .ReadString(u"NextVolume", kept)
                            .IsSuccess())
                << image;
            EXPECT_EQ(WideParameter(kept), next) << image;
        }
        WString standard;
        EXPECT_TRUE(CPersistanceEngine::CNode(database, identities[Images[0]])
                        .ReadString(u"Standard", standard)
                        .IsSuccess());
        EXPECT_EQ(WideParameter(standard), standards[round % 2]);
    }
}
} // namespace
