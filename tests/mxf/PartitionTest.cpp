#include "FileBytes.h"
#include "FileDictionary.h"
#include "RecordingDiagnostics.h"

#include "mxf/Hex.h"
#include "mxf/MDObject.h"
#include "mxf/MXFFile.h"
#include "mxf/Partition.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace
{

using mxftest::ByteString;
using mxftest::operator+;
using mxftest::Bytes;

const std::string PrefaceKey = "060e2b34 02530101 0d010101 01012f00";
const std::string StorageKey = "060e2b34 02530101 0d010101 01011800";
const std::string PackageKey = "060e2b34 02530101 0d010101 01013600";
const std::string FillKey = "060e2b34 01010102 03010210 01000000";

const ByteString Primer = mxftest::PrimerPack({{0x3c0a, "060e2b34 01010101 01011502 00000000"},
                                               {0x3b02, "060e2b34 01010102 07020110 02040000"},
                                               {0x3b03, "060e2b34 01010102 06010104 02010000"},
                                               {0x1901, "060e2b34 01010102 06010104 05010000"}});

ByteString Id(std::uint8_t n)
{
    ByteString id(16, 0xa0);
    id[15] = n;
    return id;
}

ByteString Preface(std::uint8_t self, std::uint8_t storage)
{
    return mxftest::LocalSet(
        PrefaceKey, {{0x3c0a, Id(self)}, {0x3b02, Bytes("07e8 03 05 0a 14 1e 00")}, {0x3b03, Id(storage)}});
}

ByteString Storage(std::uint8_t self, std::vector<std::uint8_t> packages)
{
    ByteString batch = mxftest::BigEndian(packages.size(), 4) + mxftest::BigEndian(16, 4);
    for (std::uint8_t package : packages)
        batch = batch + Id(package);
    return mxftest::LocalSet(StorageKey, {{0x3c0a, Id(self)}, {0x1901, batch}});
}

ByteString Package(std::uint8_t self)
{
    return mxftest::LocalSet(PackageKey, {{0x3c0a, Id(self)}});
}

// A header partition pack whose header metadata are the bytes, read from a memory file that a footer
// partition pack closes.
struct Header
{
    explicit Header(const ByteString& metadata, std::uint64_t count = 0)
        : File(mxftest::MemoryFile(mxftest::PartitionPack("0204", count ? count : metadata.size()) +
                                   metadata + mxftest::PartitionPack("0404", 0))),
          Read(File->ReadPartition())
    {
    }
    mxf::MXFFilePtr File;
    mxf::PartitionPtr Read;
};

std::vector<std::string> Names(const mxf::MDObjectList& list)
{
    std::vector<std::string> names;
    for (const mxf::MDObjectPtr& object : list)
        names.push_back(object->Name);
    return names;
}

mxf::MDObjectPtr Linked(const mxf::MDObjectPtr& object, const char* child)
{
    const mxf::MDObjectPtr source = object->FindChildByName(child);
    return source ? mxf::MDObjectPtr(source->GetReferencedObject()) : mxf::MDObjectPtr();
}

bool SaidPart(const std::string& part, const std::vector<std::string>& said = mxftest::Errors())
{
    return std::any_of(said.begin(), said.end(),
                       [&](const std::string& text) { return text.find(part) != std::string::npos; });
}

class HeaderMetadata : public testing::Test
{
protected:
    static void SetUpTestSuite() { mxftest::DefineFileClasses(); }
    void SetUp() override { mxftest::ClearDiagnostics(); }
};

TEST_F(HeaderMetadata, sets_after_a_fill_and_the_primer_are_kept_in_order_and_their_strong_references_linked)
{
    const ByteString fill = mxftest::Klv(FillKey, ByteString(30, 0));
    const ByteString metadata = Primer + Preface(1, 2) + Storage(2, {3}) + Package(3);
    Header header(fill + metadata, metadata.size());
    ASSERT_TRUE(header.Read);
    EXPECT_EQ(header.Read->ReadMetadata(), fill.size() + metadata.size());
    EXPECT_TRUE(mxftest::Errors().empty()) << mxftest::Errors().front();
    const mxf::Partition& partition = *header.Read;
    ASSERT_TRUE(partition.HeaderPrimer);
    EXPECT_EQ(partition.HeaderPrimer->Tags().size(), 4u);
    EXPECT_EQ(Names(partition.Objects),
              (std::vector<std::string>{"Preface", "ContentStorage", "MaterialPackage"}));
    EXPECT_EQ(Names(partition.TopLevelObjects), std::vector<std::string>{"Preface"});
    const mxf::MDObjectPtr preface = partition.Objects.front();
    EXPECT_EQ(preface->FindChildByName("LastModifiedDate")->GetString(""), "2024-03-05 10:20:30.000");
    const mxf::MDObjectPtr storage = Linked(preface, "ContentStorage");
    ASSERT_TRUE(storage);
    EXPECT_EQ(storage, *std::next(partition.Objects.begin()));
    const mxf::MDObjectPtr packages = storage->FindChildByName("Packages");
    ASSERT_TRUE(packages && packages->size() == 1);
    EXPECT_EQ(mxf::MDObjectPtr(packages->begin()->second->GetReferencedObject()), partition.Objects.back());
    EXPECT_TRUE(partition.UnmatchedRefs.empty());
    EXPECT_EQ(partition.TargetsByUUID.size(), 3u);
    EXPECT_EQ(storage->Location,
              mxftest::PartitionPack("0204", 0).size() + fill.size() + Primer.size() + Preface(1, 2).size());
    EXPECT_EQ(storage->SourceName(), "file \"Memory File\"");

    // Read again: everything is replaced, nothing doubled.
    EXPECT_EQ(header.Read->ReadMetadata(), fill.size() + metadata.size());
    EXPECT_EQ(partition.Objects.size(), 3u);
}

TEST_F(HeaderMetadata, a_reference_to_a_set_never_read_waits_and_one_of_the_wrong_size_is_reported)
{
    Header header(Primer + Preface(1, 9) + Storage(2, {}));
    header.Read->ReadMetadata();
    mxf::Partition& partition = *header.Read;
    ASSERT_EQ(partition.UnmatchedRefs.size(), 1u);
    EXPECT_EQ(partition.UnmatchedRefs.begin()->second->Name, "ContentStorage");
    EXPECT_EQ(partition.UnmatchedRefs.begin()->first, mxf::Identifier<16>(Id(9).data()));
    EXPECT_EQ(Names(partition.TopLevelObjects), (std::vector<std::string>{"Preface", "ContentStorage"}));
    EXPECT_TRUE(mxftest::Errors().empty());

    // A source whose value is not a UUID is reported and neither linked nor queued.
    const mxf::MDObjectPtr preface = partition.Objects.front();
    partition.ClearMetadata();
    preface->FindChildByName("ContentStorage")->Value.Resize(4);
    partition.AddMetadata(preface);
    EXPECT_EQ(mxftest::Errors(),
              std::vector<std::string>{"Metadata Object \"Preface/ContentStorage\" should be a "
                                       "reference source (a UUID), but has size 4\n"});
    EXPECT_TRUE(partition.UnmatchedRefs.empty());
}

// Files that end within their header metadata, or right after them.
TEST_F(HeaderMetadata, damaged_framing_stops_the_walk_and_keeps_what_was_read)
{
    const ByteString good = Primer + Preface(1, 2);
    constexpr std::uint64_t Own = ~std::uint64_t{0};
    const char* cutShort = "with nothing after them: the file is cut short";
    struct Case
    {
        const char* What;
        ByteString Tail;
        std::uint64_t Count; // HeaderByteCount; Own: the bytes there
        const char* Error;
        std::size_t Objects;
    };
    const Case cases[] = {
        {"a key and no length", Bytes(StorageKey), Own, "Incomplete BER length at 0x", 1},
        {"a long length cut short", Bytes(StorageKey) + Bytes("84 00"), Own, "Incomplete BER length at 0x",
         1},
        {"fewer than 16 bytes", Bytes("06 0e 2b 34"), Own, "Less than 16-bytes of header metadata available",
         1},
        {"a length past the end", Bytes(StorageKey) + Bytes("84 00 00 00 20") + ByteString(16, 0), Own,
         "KLV length is 32 but available data size is only 16 after reading", 2},
        {"a length past the limit", Bytes(StorageKey) + Bytes("88 00 00 00 01 00 00 00 00"), Own,
         "Current implementation KLV size limit of 0xffffffff bytes exceeded at 0x", 1},
        {"a byte count of 2^63", {}, 1ULL << 63, "should contain 0x8000000000000000 bytes, but only 0x", 1},
        // Whatever the count, metadata that the file's end ends, between sets, are cut short.
        {"the end of the file right after the counted sets", {}, Own, cutShort, 1},
        {"only fill after the counted sets", mxftest::Klv(FillKey, ByteString(30, 0)), good.size(), cutShort,
         1},
        {"only zeros after the counted sets", ByteString(300, 0), good.size(), cutShort, 1},
        {"the end of the file after a count that is short of the sets", Storage(2, {}), good.size(), cutShort,
         2},
        {"the end of the file after sets of no count", Storage(2, {}), 0, cutShort, 2},
        // A fill after them that runs past the end, or whose length the end cuts, is said as such.
        {"a fill that runs past the end after the counted sets", Bytes(FillKey) + Bytes("83 00 01 00"),
         good.size(), "runs past the end of the file at 0x", 1},
        {"a fill whose length the end cuts after the counted sets", Bytes(FillKey) + Bytes("83 00"),
         good.size(), "runs past the end of the file at 0x", 1},
    };
    for (const Case& c : cases)
    {
        mxftest::ClearDiagnostics();
        const ByteString metadata = good + c.Tail;
        const mxf::MXFFilePtr file = mxftest::MemoryFile(
            mxftest::PartitionPack("0204", c.Count == Own ? metadata.size() : c.Count) + metadata);
        const mxf::PartitionPtr header(file->ReadPartition());
        const std::uint64_t read = header->ReadMetadata();
        EXPECT_TRUE(SaidPart(c.Error, mxftest::Damages())) << c.What;
        EXPECT_EQ(header->Objects.size(), c.Objects) << c.What;
        EXPECT_LE(read, metadata.size()) << c.What;
    }
}

// A byte count that disagrees with the sets, and values that a writer got wrong inside items whose bytes
// are all there: reported, but no damage; every set is read as the file holds it.
TEST_F(HeaderMetadata, a_count_or_values_that_disagree_with_whole_items_are_reported_but_are_no_damage)
{
    const ByteString lead = mxftest::Klv(FillKey, ByteString(30, 0));
    const ByteString sets = Primer + Preface(1, 2) + Storage(2, {3}) + Package(3);
    const ByteString tail = mxftest::Klv(FillKey, ByteString(40, 0));
    const ByteString body = mxftest::PartitionPack("0304", 0) + mxftest::Klv(FillKey, ByteString(100, 0));
    const ByteString essence = mxftest::Klv("060e2b34 01020101 0d010301 15010500", ByteString(300, 0x55));
    // As ffmpeg puts one after the header metadata of a D-10 file: an index table segment, a local set.
    const ByteString index = mxftest::LocalSet("060e2b34 02530101 0d010201 01100100",
                                               {{0x3c0a, Id(9)}, {0x3f0c, mxftest::BigEndian(0, 8)}});
    const ByteString unprimed =
        mxftest::LocalSet(PrefaceKey, {{0x3c0a, Id(1)}, {0x3b03, Id(2)}, {0x7f01, Bytes("ab cd")}});
    const ByteString overcounted = mxftest::LocalSet(
        StorageKey,
        {{0x3c0a, Id(2)}, {0x1901, mxftest::BigEndian(2, 4) + mxftest::BigEndian(16, 4) + Id(3)}});
    // Primer packs whose batch disagrees with their length: one entry fewer counted, 5 bytes that no entry
    // takes.
    ByteString undercounted = Primer;
    --undercounted.at(20 + 3);
    const ByteString primerValue(Primer.begin() + 20, Primer.end());
    const ByteString trailing =
        mxftest::Klv("060e2b34 02050101 0d010201 01050100", primerValue + ByteString(5, 0));
    // A primer pack whose length runs over the Preface after it.
    const ByteString swallowing =
        mxftest::Klv("060e2b34 02050101 0d010201 01050100", primerValue + Preface(1, 2));
    const ByteString rest = Preface(1, 2) + Storage(2, {3}) + Package(3);
    const ByteString fill = mxftest::Klv(FillKey, ByteString(10, 0));
    const std::uint64_t exact = sets.size() + tail.size();
    struct Case
    {
        const char* What;
        ByteString Sets;
        ByteString Next;
        std::uint64_t Count;
        std::uint64_t Read; // past the leading fill
        const char* Report; // null: nothing is said
    };
    const Case cases[] = {
        {"the leading fill counted too", sets, body, exact + lead.size(), exact,
         "is no header metadata, but stands within the 0x"},
        {"200 bytes too many, into essence", sets, essence, exact + 200, exact,
         "is no header metadata, but stands within the 0x"},
        {"200 bytes too many, into an index table segment", sets, index + essence, exact + 200, exact,
         "is no header metadata, but stands within the 0x"},
        {"ending after the trailing fill's key and length", sets, body, sets.size() + 20, exact,
         "ends 0x00000028 bytes past the"},
        {"30 bytes inside the last set", sets, body, sets.size() - 30, sets.size(),
         "ends 0x0000001e bytes past the"},
        {"0 in front of a primer pack", sets, essence, 0, exact, "is 0, but header metadata follow it"},
        {"a local tag the primer lacks", Primer + unprimed + Storage(2, {3}) + Package(3), body,
         exact + unprimed.size() - Preface(1, 2).size(), exact + unprimed.size() - Preface(1, 2).size(),
         "Tag \"7f.01\" doesn't exist in specified Primer"},
        {"a batch that counts more items than it holds", Primer + Preface(1, 2) + overcounted + Package(3),
         body, exact, exact, "count = 2"},
        // A count that ends before sets that follow it is short: they are read on.
        {"ending before the Preface", sets, body, Primer.size(), exact, "Header metadata follow the 0x"},
        {"ending before the ContentStorage", sets, body, Primer.size() + Preface(1, 2).size(), exact,
         "Header metadata follow the 0x"},
        {"ending before the trailing fill and essence", sets, essence, sets.size(), sets.size(), nullptr},
        {"ending before the trailing fill and an index table segment", sets, index + essence, sets.size(),
         sets.size(), nullptr},
        // Nor past zeros that bytes follow, nor past a fill whose length cannot be decoded: neither ends
        // the file.
        {"ending before zeros and essence", sets, ByteString(100, 0) + essence, exact, exact, nullptr},
        {"ending before a fill of nine length bytes", sets,
         Bytes(FillKey) + Bytes("89 00 00 00 00 00 00 00 00 00"), exact, exact, nullptr},
        {"0 in front of two fills and a primer pack", fill + sets, essence, 0, fill.size() + exact,
         "is 0, but header metadata follow it"},
        {"a primer pack that counts one entry fewer than it holds", undercounted + rest, body, exact, exact,
         "number of entries is 4, vector header claims 3"},
        {"a primer pack with bytes that no entry takes", trailing + rest, body, exact + 5, exact + 5,
         "Primer not an integer number of items"},
        {"a primer pack whose length runs over the Preface", swallowing + Storage(2, {3}) + Package(3), body,
         exact, exact, "number of entries is 8, vector header claims 4"},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.What);
        mxftest::ClearDiagnostics();
        const mxf::MXFFilePtr file =
            mxftest::MemoryFile(mxftest::PartitionPack("0204", c.Count) + lead + c.Sets + tail + c.Next);
        const mxf::PartitionPtr header = file->ReadPartition();
        ASSERT_TRUE(header);
        EXPECT_EQ(header->ReadMetadata(), lead.size() + c.Read);
        if (c.Report)
            EXPECT_TRUE(SaidPart(c.Report)) << (mxftest::Errors().empty() ? "" : mxftest::Errors()[0]);
        else
            EXPECT_EQ(mxftest::Errors(), std::vector<std::string>{});
        EXPECT_TRUE(mxftest::Damages().empty()) << mxftest::Damages()[0];
        ASSERT_EQ(Names(header->Objects),
                  (std::vector<std::string>{"Preface", "ContentStorage", "MaterialPackage"}));
        EXPECT_EQ(Linked(header->Objects.front(), "ContentStorage"), *std::next(header->Objects.begin()));
    }
}

// Past the count the walk reads on only into what the dictionary knows as header metadata: one of its
// sets, or the primer pack where the count held none. A dark set, a pack of a writer's own or a second
// primer pack after the metadata are not read.
TEST_F(HeaderMetadata, past_a_count_only_what_the_dictionary_knows_as_header_metadata_is_read_on)
{
    const ByteString sets = Primer + Preface(1, 2) + Storage(2, {});
    const ByteString dark =
        mxftest::LocalSet("060e2b34 02530101 0e0b0101 01010100", {{0x3c0a, Id(7)}, {0x3b02, Id(8)}});
    const ByteString pack = mxftest::Klv("060e2b34 02050101 0e0b0101 01020100", ByteString(40, 0x11));
    const ByteString fill = mxftest::Klv(FillKey, ByteString(8, 0));
    struct Case
    {
        const char* What;
        ByteString Counted; // after the partition pack: a leading fill, then the bytes the count gives
        std::uint64_t Count;
        ByteString After;
        bool ReadOn;
        std::size_t Objects;
    };
    const Case cases[] = {
        {"a set of the dictionary", sets, sets.size(), Package(3), true, 3},
        {"a dark set", sets, sets.size(), dark, false, 2},
        {"a pack of a writer's own", sets, sets.size(), pack, false, 2},
        {"a second primer pack", sets, sets.size(), Primer, false, 2},
        {"the primer pack after a count of a fill alone", fill + fill, fill.size(), sets, true, 2},
    };
    for (const Case& c : cases)
    {
        SCOPED_TRACE(c.What);
        mxftest::ClearDiagnostics();
        const mxf::MXFFilePtr file = mxftest::MemoryFile(mxftest::PartitionPack("0204", c.Count) + c.Counted +
                                                         c.After + mxftest::PartitionPack("0404", 0));
        const mxf::PartitionPtr header = file->ReadPartition();
        ASSERT_TRUE(header);
        EXPECT_EQ(header->ReadMetadata(), c.Counted.size() + (c.ReadOn ? c.After.size() : 0));
        EXPECT_EQ(header->Objects.size(), c.Objects);
        EXPECT_EQ(SaidPart("Header metadata follow the 0x"), c.ReadOn);
        EXPECT_TRUE(mxftest::Damages().empty()) << mxftest::Damages()[0];
    }
}

// A place the file cannot read where the count ends is no end of the file: the count ends the metadata.
// Where no count bounds them (0, or read on past a short one), such a place where the next item is due
// may hold more of them: the file is damaged, and says why.
TEST_F(HeaderMetadata, a_place_the_file_cannot_read_ends_counted_metadata_and_damages_uncounted_ones)
{
    const ByteString sets = Primer + Preface(1, 2) + Storage(2, {});
    const ByteString pack = mxftest::PartitionPack("0204", 0);
    const ByteString footer = mxftest::PartitionPack("0404", 0);
    const struct
    {
        const char* What;
        std::uint64_t Count;
        std::uint64_t Hole; // from the start of the metadata
        bool Damaged;
        std::size_t Objects;
    } cases[] = {
        {"their own count, the place after them", sets.size(), sets.size(), false, 2},
        {"a count of 0, the place after them", 0, sets.size(), true, 2},
        {"a count short of the ContentStorage, read on, the place after them",
         sets.size() - Storage(2, {}).size(), sets.size(), true, 2},
        {"a count of 0, the place where the primer pack is looked for", 0, 0, true, 0},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.What);
        mxftest::ClearDiagnostics();
        const ByteString bytes = mxftest::PartitionPack("0204", c.Count) + sets + footer;
        const mxf::MXFFilePtr file(new mxftest::LongFile(bytes, bytes.size(), pack.size() + c.Hole));
        const mxf::PartitionPtr header = file->ReadPartition();
        ASSERT_TRUE(header);
        header->ReadMetadata();
        EXPECT_EQ(header->Objects.size(), c.Objects);
        EXPECT_EQ(SaidPart("Error reading file at 0x", mxftest::Damages()), c.Damaged);
        EXPECT_EQ(mxftest::Damages().empty(), !c.Damaged);
    }
}

TEST_F(HeaderMetadata, a_primer_that_gives_a_tag_twice_keeps_its_first_label)
{
    // 3c0a first stands for the date, so no set carries an InstanceUID and no reference finds a target.
    const ByteString primer = mxftest::PrimerPack({{0x3c0a, "060e2b34 01010102 07020110 02040000"},
                                                   {0x3c0a, "060e2b34 01010101 01011502 00000000"},
                                                   {0x3b03, "060e2b34 01010102 06010104 02010000"}});
    Header header(primer + Preface(1, 2) + Storage(2, {}));
    header.Read->ReadMetadata();
    EXPECT_EQ(header.Read->HeaderPrimer->Tags().size(), 2u);
    EXPECT_TRUE(header.Read->TargetsByUUID.empty());
    EXPECT_EQ(header.Read->UnmatchedRefs.size(), 1u);
    EXPECT_EQ(header.Read->TopLevelObjects.size(), 2u);
}

TEST_F(HeaderMetadata, only_the_first_primer_pack_primes_and_one_of_short_items_primes_nothing)
{
    // A second pack, which would give 3c0a to the date, is an ordinary object and the sets keep the first.
    const ByteString second = mxftest::PrimerPack({{0x3c0a, "060e2b34 01010102 07020110 02040000"}});
    Header twice(Primer + Preface(1, 2) + second + Storage(2, {}));
    twice.Read->ReadMetadata();
    EXPECT_EQ(twice.Read->HeaderPrimer->Tags().size(), 4u);
    EXPECT_EQ(twice.Read->Objects.size(), 3u);
    EXPECT_EQ(Linked(twice.Read->Objects.front(), "ContentStorage"), twice.Read->Objects.back());

    // Items of 16 bytes: the pack primes nothing, and the walk goes on where its length ends: the sets
    // after it meet an empty primer.
    const ByteString shortItems =
        mxftest::Klv("060e2b34 02050101 0d010201 01050100", Bytes("00000001 00000010 a1a2a3a4 a5a6a7a8 00"));
    const ByteString metadata = shortItems + Preface(1, 2) + Storage(2, {});
    Header header(metadata);
    EXPECT_EQ(header.Read->ReadMetadata(), metadata.size());
    ASSERT_TRUE(header.Read->HeaderPrimer);
    EXPECT_TRUE(header.Read->HeaderPrimer->Tags().empty());
    EXPECT_EQ(Names(header.Read->Objects), (std::vector<std::string>{"Preface", "ContentStorage"}));
    EXPECT_TRUE(mxftest::Damages().empty()) << mxftest::Damages()[0];
}

TEST_F(HeaderMetadata, strong_references_that_would_close_a_loop_stay_unlinked_and_nothing_leaks)
{
    // Storage 2 owns storage 3, which names 2 among its packages; the Preface names itself.
    Header header(Primer + Storage(2, {3}) + Storage(3, {2}) + Preface(1, 1));
    header.Read->ReadMetadata();
    const mxf::Partition& partition = *header.Read;
    EXPECT_EQ(Names(partition.TopLevelObjects), (std::vector<std::string>{"ContentStorage", "Preface"}));
    mxf::MDObjectPtr first = partition.Objects.front();
    mxf::MDObjectPtr second = *std::next(partition.Objects.begin());
    EXPECT_EQ(mxf::MDObjectPtr(first->FindChildByName("Packages")->begin()->second->GetReferencedObject()),
              second);
    EXPECT_FALSE(second->FindChildByName("Packages")->begin()->second->GetReferencedObject());
    EXPECT_FALSE(Linked(partition.Objects.back(), "ContentStorage"));
    const std::vector<std::string> errors = mxftest::Errors();
    EXPECT_EQ(std::count_if(errors.begin(), errors.end(),
                            [](const std::string& text) {
                                return text.find("would make a reference loop; left unlinked\n") !=
                                       std::string::npos;
                            }),
              2);
    EXPECT_TRUE(partition.UnmatchedRefs.empty());

    // Adding the objects again walks no loop either.
    mxf::PartitionPtr copy(new mxf::Partition(header.Read->Object->ObjectUL));
    copy->AddMetadata(first);
    EXPECT_EQ(copy->Objects.size(), 2u);

    const mxf::MDObjectParent watchFirst(first);
    const mxf::MDObjectParent watchSecond(second);
    copy = nullptr;
    header.Read = nullptr;
    EXPECT_TRUE(watchFirst); // still held here
    first = nullptr;
    second = nullptr;
    EXPECT_FALSE(watchFirst || watchSecond);
}

TEST_F(HeaderMetadata, a_partition_not_read_from_a_file_or_without_a_byte_count_reads_nothing)
{
    mxf::PartitionPtr loose(new mxf::Partition(
        mxf::ULPtr(new mxf::UL(mxftest::FileLabel("060e2b34 02050101 0d010201 01020400")))));
    loose->Object->FindChildByName("HeaderByteCount")->SetString("100");
    EXPECT_EQ(loose->ReadMetadata(), 0u);
    EXPECT_EQ(mxftest::Errors(),
              std::vector<std::string>{
                  "Call to Partition::ReadMetadata() on a partition that is not read from a file\n"});
    // Without a primer pack after it, a count of 0 shows no header metadata.
    Header empty(Preface(1, 2));
    empty.Read->Object->FindChildByName("HeaderByteCount")->SetString("0");
    EXPECT_EQ(empty.Read->ReadMetadata(), 0u);
    EXPECT_TRUE(empty.Read->Objects.empty());
    EXPECT_EQ(empty.Read->MakeCopy()->Name, "ClosedCompleteHeader");
    EXPECT_TRUE(mxftest::Notes().back().starts_with("Copy made of higher-level object ClosedCompleteHeader"));
}

} // namespace
