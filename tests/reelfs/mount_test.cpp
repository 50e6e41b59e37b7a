/*
 * Tests how mounting tape images through CHost assigns, keeps and refuses volume identities. A
 * mount gives the tape a volume identity that the home database keeps. A later host therefore
 * finds the volume by that identity before any image is mounted, and a copy of the tape in another
 * image gets the same identity back. Images that no layout recognises fail with a host error and
 * leave the registry empty. The last two tests drive the reelfs command: one shows that
 * recognition reads only a catalogue's header, and one that per-volume settings are checked,
 * stored and cleared.
 */
#include "HostTestSupport.h"

#include "vnservice/CDatabase.h"
#include "vnservice/CPersistanceEngine.h"
#include "vnservice/HostErrors.h"

#include <fstream>
#include <random>

namespace
{
TEST_F(HostTest, a_mounted_tar_tape_is_known_by_its_identity_across_runs_and_images)
{
    const std::string first = FixtureTape("first", "gnutar/ustar.tar");
    CVolumeID id;
    {
        // The host is scoped so that it closes before the second host opens the same home, which
        // leaves the home database as the only carrier of the identity.
        CHost host;
        ASSERT_TRUE(host.Open(Home).IsSuccess());
        CSet<CVolume, 1>::pointer volume;
        CStatus status = host.Mount(first, volume);
        ASSERT_TRUE(status.IsSuccess()) << status.ToString();
        id = volume->GetID();
        EXPECT_EQ(id.GetVolumeSetID(), CVolumeSetID(host.System.GetID(), 9));
        EXPECT_TRUE(volume->IsAccessible());
        EXPECT_EQ(host.System.Volumes.Find(id), volume);
        EXPECT_EQ(volume->GetVolumeSet()->Volumes.Find(id), volume);
        CArchiveFileSystem* fileSystem = volume->GetFileSystem();
        ASSERT_NE(fileSystem, nullptr);
        EXPECT_EQ(fileSystem->GetFileSystemType(), u"GenericTar");
        EXPECT_EQ(fileSystem->VolumeID, id);
        EXPECT_EQ(fileSystem->EventSource, "GenericTar");
    }

    // The same tape in another image, then another tape.
    const std::string moved = FixtureTape("moved", "gnutar/ustar.tar");
    const std::string other = FixtureTape("other", "gnutar/incremental.tar");
    CHost host;
    ASSERT_TRUE(host.Open(Home).IsSuccess());
    // A fresh host knows the volume from the first run alone, but reports it inaccessible until an
    // image of the tape is mounted.
    CSet<CVolume, 1>::pointer known = host.System.Volumes.Find(id);
    ASSERT_TRUE(known);
    EXPECT_FALSE(known->IsAccessible());
    ASSERT_NE(known->GetFileSystem(), nullptr);
    EXPECT_EQ(known->GetFileSystem()->VolumeID, id);
    EXPECT_EQ(known->GetVolumeSet()->Volumes.Find(id), known);

    CSet<CVolume, 1>::pointer volume, another;
    // Mounting the moved copy takes over the known identity rather than making a new volume.
    ASSERT_TRUE(host.Mount(moved, volume).IsSuccess());
    ASSERT_TRUE(host.Mount(other, another).IsSuccess());
    EXPECT_EQ(volume->GetID(), id);
    EXPECT_NE(another->GetID(), id);
    EXPECT_EQ(host.System.Volumes.Find(id), volume);
    EXPECT_EQ(volume->GetVolumeSet()->Volumes.Find(id), volume);
    // The object found before the remount loses its file system, so a pointer kept across a
    // remount no longer reaches one.
    EXPECT_EQ(known->GetFileSystem(), nullptr);

    std::vector<CKnownVolume> registered;
    ASSERT_TRUE(host.Registry.All(registered).IsSuccess());
    ASSERT_EQ(registered.size(), 2u);
    // The registry's order is not assumed, so the entry is picked by its ID.
    const CKnownVolume& entry = registered[0].ID == id ? registered[0] : registered[1];
    EXPECT_EQ(entry.Type, "GenericTar");
    EXPECT_EQ(entry.Label, "");
    // The entry records the latest image the tape was seen in, not the first.
    EXPECT_EQ(entry.Image, moved);

    // One tape, one volume: the same tape cannot be mounted twice at once.
    CSet<CVolume, 1>::pointer twice;
    // `first` is another image of the tape already mounted from `moved`, so it collides with that
    // volume.
    EXPECT_EQ(host.Mount(first, twice).GetInternalErrorCode(), HostErrorMountedTwice);
}

TEST_F(HostTest, an_image_that_no_plugin_recognises_is_refused_and_not_recorded)
{
    // The fixed seed gives the same 30000 bytes on every run, so a failure reproduces.
    std::mt19937 random(11);
    std::string noise(30000, '\0');
    for (char& byte : noise)
        byte = static_cast<char>(random());
    std::ofstream(Folder / "not-an-image.tap") << "plain text";
    // Readable images with unrecognised content fail with HostErrorUnknownLayout; a text file or
    // an absent path fails earlier, with HostErrorTapeImage.
    const struct
    {
        std::string Image;
        std::uint32_t Code;
    } cases[] = {{MakeTape("noise", noise), HostErrorUnknownLayout},
                 {MakeTape("empty", ""), HostErrorUnknownLayout},
                 {(Folder / "not-an-image.tap").string(), HostErrorTapeImage},
                 {(Folder / "missing.tap").string(), HostErrorTapeImage}};
    CHost host;
    ASSERT_TRUE(host.Open(Home).IsSuccess());
    for (const auto& c : cases)
    {
        CSet<CVolume, 1>::pointer volume;
        CStatus status = host.Mount(c.Image, volume);
        EXPECT_EQ(status.GetInternalErrorCode(), c.Code) << c.Image << ": " << status.ToString();
        // A refused mount leaves the out-pointer empty.
        EXPECT_FALSE(volume);
    }
    std::vector<CKnownVolume> registered;
    ASSERT_TRUE(host.Registry.All(registered).IsSuccess());
    EXPECT_TRUE(registered.empty());
}

// Tapes whose first members have one time ask for one volume number: recognising the second looks at
// the header of the first one's catalogue, and at nothing more of it, before it takes the next number.
// Here the first catalogue's records do not even parse, which only a listing of the first tape meets.
TEST_F(HostTest, recognition_reads_the_header_alone_of_a_catalogue_it_passes_over)
{
    const std::string first = MakeTape("first", BatchArchive(1, 300));
    const std::string second = MakeTape("second", BatchArchive(2, 5));
    ASSERT_EQ(Reelfs({"scan", first}).Exit, 0);
    {
        CDatabase database;
        ASSERT_TRUE(database.Open(Home + "/reelfs.db").IsSuccess());
        // Every catalogue page past page 0 becomes a single zero byte, so only the header page
        // still parses.
        ASSERT_TRUE(database.Execute("UPDATE catalogue_pages SET data = x'00' WHERE page > 0").IsSuccess());
    }
    const CRunResult unscanned = Reelfs({"ls", second});
    // An unscanned tape cannot be listed, even though its image is readable.
    EXPECT_EQ(unscanned.Exit, 1);
    EXPECT_NE(unscanned.Err.find("has not been scanned"), std::string::npos) << unscanned.Err;
    const CRunResult scanned = Reelfs({"scan", second});
    EXPECT_EQ(scanned.Exit, 0) << scanned.Err;
    // Five lines, one for each member of the second batch, show that the scan numbered the tape
    // past the broken catalogue.
    EXPECT_EQ(Lines(Reelfs({"ls", second}).Out).size(), 5u);
    const CRunResult broken = Reelfs({"ls", first});
    EXPECT_EQ(broken.Exit, 1);
    // ERROR_FILE_CORRUPT.
    EXPECT_NE(broken.Err.find("error 1392"), std::string::npos) << broken.Err;
}

TEST_F(HostTest, settings_and_the_next_volume_are_checked_kept_and_cleared)
{
    const std::string tape = FixtureTape("tape", "gnutar/ustar.tar");
    const std::string next = FixtureTape("next", "gnutar/incremental.tar");
    CRunResult listed = Reelfs({"ls", next});
    ASSERT_EQ(listed.Exit, 1) << listed.Err; // known now, though never scanned
    std::string nextID;
    {
        CHost host;
        ASSERT_TRUE(host.Open(Home).IsSuccess());
        std::vector<CKnownVolume> registered;
        ASSERT_TRUE(host.Registry.All(registered).IsSuccess());
        ASSERT_EQ(registered.size(), 1u);
        // The failed listing of `next` registered it, so its identity is the only entry.
        nextID = registered[0].ID.ToString();
    }

    // Each step runs `set` on `tape`. An empty Message is found in any output, so only the exit
    // code is checked for it. The lowercase key is refused with the same code as an unknown key.
    const struct
    {
        std::string Assignment;
        int Exit;
        const char* Message;
    } steps[] = {{"NextVolume=" + nextID, 0, ""},
                 {"NextVolume=00000001-9-5", 1, "0xC000138F"},
                 {"NextVolume=not an identity", 1, "0xC0000D01"},
                 {"Standard=gnu", 0, ""},
                 {"Standard=ustar", 1, "0xC000377D"},
                 {"BlockSize=abc", 1, "0xC0000D04"},
                 {"Colour=blue", 1, "0xC0000D0C"},
                 {"standard=posix", 1, "0xC0000D0C"}};
    for (const auto& step : steps)
    {
        CRunResult result = Reelfs({"set", tape, step.Assignment});
        EXPECT_EQ(result.Exit, step.Exit) << step.Assignment << ": " << result.Err;
        EXPECT_NE(result.Err.find(step.Message), std::string::npos) << step.Assignment << ": " << result.Err;
    }

    // Each call opens a fresh host and mounts the tape, so it reads what was stored rather than
    // what is held in memory. It yields "(none)" when the key is absent.
    auto settings = [&](const WString& key)
    {
        CHost host;
        EXPECT_TRUE(host.Open(Home).IsSuccess());
        CSet<CVolume, 1>::pointer volume;
        EXPECT_TRUE(host.Mount(tape, volume).IsSuccess());
        CPersistanceEngine::CNode node(host.System.Database, volume->GetIDAsString());
        WString text;
        return node.ReadString(key, text).IsSuccess() ? WideParameter(text) : std::string("(none)");
    };
    EXPECT_EQ(settings(u"NextVolume"), nextID);
    // The stored standard is "GNU", not the "gnu" that was assigned.
    EXPECT_EQ(settings(u"Standard"), "GNU");
    // The failed BlockSize step left this stored value in place.
    EXPECT_EQ(settings(u"BlockSize"), "10240");
    EXPECT_EQ(settings(u"Colour"), "(none)");

    // An empty value clears the property, and it stays cleared.
    CRunResult cleared = Reelfs({"set", tape, "NextVolume="});
    EXPECT_EQ(cleared.Exit, 0) << cleared.Err;
    EXPECT_EQ(settings(u"NextVolume"), "(none)");
    // Clearing one property leaves the others alone.
    EXPECT_EQ(settings(u"Standard"), "GNU");
}
} // namespace
