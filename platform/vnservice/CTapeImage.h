// CTapeImage: a tape image file (.tap), opened read-only and indexed once at Open: every record and file
// mark of the recorded data in tape order, without reading any record data. The recorded data end where
// the image ends, at the end-of-medium word, or at the second of two consecutive marks, which is not
// kept; an image cut short ends them after its last whole entry. A record whose length words carry the
// bad-record flag is one the drive that made the image read with an error: it is an entry like any
// other, marked so. Erase-gap words are passed over wherever they stand and are no entry. The image owns
// its file descriptor and its index. Open is not thread-safe; once it has succeeded, every const method
// may be called from several threads.
#pragma once

#include "vnservice/CStatus.h"
#include "vnservice/CTapeIndexCache.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CTapeImage
{
public:
    enum class EntryKind : std::uint8_t
    {
        Record,
        Mark,
    };

    CTapeImage() = default;
    CTapeImage(const CTapeImage&) = delete;
    CTapeImage& operator=(const CTapeImage&) = delete;
    ~CTapeImage();

    // Opens and indexes the image. An inconsistent image, one that changes while it is indexed, or one
    // whose index finds no memory is refused with a message that names the byte offset of the fault; the
    // image is then left closed, as it is before Open. An image cut short is opened up to its last whole
    // entry and says where it was cut; one cut inside its first entry holds no tape and is refused.
    // With a cache, an image the cache knows in its present state takes the index kept there, and one it
    // does not is indexed and kept: at once, or with its digest (KeepDigest), which spares a write to the
    // cache's database until then.
    enum class IndexKeeping
    {
        AtOpen,
        WithDigest,
    };
    CStatus Open(const std::string& path, CTapeIndexCache* cache = nullptr,
                 IndexKeeping keeping = IndexKeeping::AtOpen);

    const std::string& GetPath() const { return Path; }

    // Records and marks up to the end of the recorded data, in tape order.
    std::size_t GetEntryCount() const { return Words.size(); }
    EntryKind GetEntryKind(std::size_t index) const;
    // A record's length in bytes (1 to 2^31-1, a record marked bad at most 2^24-1); 0 for a mark.
    std::uint32_t GetEntryLength(std::size_t index) const;
    // True for a record marked bad: the image holds what the drive made of it, which is not the tape's.
    bool IsMarkedBad(std::size_t index) const { return (Words[index] & BadRecordFlag) != 0; }
    // Where the entry's data begins in the image; for a mark, where its word is.
    std::uint64_t GetEntryOffset(std::size_t index) const;
    // Where the last entry ends in the image: the bytes before it are all the tape holds.
    std::uint64_t GetDataEnd() const { return DataEnd; }

    // The most common record length, the first one seen among equally common lengths; 0 without records.
    std::uint32_t GetNaturalBlockSize() const { return NaturalBlockSize; }
    // True when the image holds no records (it may hold marks).
    bool HasNoRecords() const { return NaturalBlockSize == 0; }

    // True when the image is cut short: it ends inside an entry, or after a record that no mark closes.
    bool IsCutShort() const { return !CutShort.empty(); }
    // What is missing where ("the record of 10240 bytes at byte 92232 runs past the end of the image at
    // byte 100000"); empty when the image is whole.
    const std::string& GetCutShortText() const { return CutShort; }

    // How many records are marked bad, and where the first stands ("1 record is marked bad ...: block 8,
    // at byte 81992 ..."); empty when none is.
    std::string GetMarkedBadText() const;

    // Copies size bytes from offsetInRecord of record entryIndex into dest, of a record marked bad too.
    // Fails, reading nothing, when the entry is a mark or the range is not inside the record.
    CStatus Read(std::size_t entryIndex, std::uint32_t offsetInRecord, void* dest, std::size_t size) const;
    // Copies the image's bytes [offset, offset + size) as they stand, framing words and all: the caller has
    // found from the index where the records it wants lie.
    CStatus ReadImage(std::uint64_t offset, void* dest, std::size_t size) const;

    // Thirty-two hexadecimal digits, the 128-bit XXH3 digest of the image's bytes up to the end of the
    // recorded data (every record's length and bytes, every mark), read in pieces of a mebibyte. Once
    // `stop` is set (from another thread), the read ends at the next piece and fails.
    CStatus DigestContents(std::string& digest, const std::atomic<bool>* stop = nullptr) const;
    // The digest that the cache the image was opened with keeps for the image in its present state; false
    // when it keeps none. KeepDigest hands it one to keep, with the index when that waits to be kept, so
    // that the image is read whole once in that state; both use the cache's database, which
    // DigestContents never touches.
    bool GetKeptDigest(std::string& digest) const;
    void KeepDigest(const std::string& digest) const;
    // The kept digest, else the one read now and kept.
    CStatus GetContentDigest(std::string& digest) const;

private:
    // Every Stride-th entry's header offset is kept; the others follow from the lengths in between, and
    // from the erase gaps, which keeps the index at a little over four bytes an entry.
    static constexpr std::size_t Stride = 32;
    // The high bit of both length words of a record marked bad.
    static constexpr std::uint32_t BadRecordFlag = 0x80000000;

    // A run of erase-gap words and the entry they stand before.
    struct CGapRun
    {
        std::size_t Entry;
        std::uint64_t Words;
    };

    // Indexes the entries from DataEnd on, after those the index holds, to the end of the recorded data.
    CStatus Index(std::uint64_t fileSize);
    // The entries, gaps, checkpoints and end of the data from the words of a kept index; false when the
    // words do not fit an image of `fileSize` bytes or its rules.
    bool Rebuild(std::uint64_t fileSize);
    // Keeps the index in the cache: the words of the entries as the image holds them, each run of gaps as
    // the gap word and the run's count of words (low, then high 32 bits) before the entry it stands before.
    void KeepIndex(const CTapeIndexCache::CFileState& state) const;
    // The bytes of the erase gaps that stand before the entries after `first` up to `index`.
    std::uint64_t GapBytes(std::size_t first, std::size_t index) const;
    void Close();
    CStatus Fault(int line, const std::string& what) const;

    std::string Path;
    int Fd = -1;
    CTapeIndexCache* Cache = nullptr;
    CTapeIndexCache::CFileState State;
    // Each entry's length word as the image holds it: 0 for a mark (a record is never empty), else a
    // record's length, with BadRecordFlag for one marked bad.
    std::vector<std::uint32_t> Words;
    std::vector<std::uint64_t> Checkpoints;
    // In the order of their entries; rare on real tapes, so this is most often empty.
    std::vector<CGapRun> Gaps;
    std::size_t MarkedBad = 0;
    std::size_t FirstMarkedBad = 0;
    std::uint32_t NaturalBlockSize = 0;
    std::uint64_t DataEnd = 0;
    std::string CutShort;
    // An index made at Open that waits to be kept with the digest; only the thread that opened the image
    // keeps either.
    mutable bool IndexUnkept = false;
};
