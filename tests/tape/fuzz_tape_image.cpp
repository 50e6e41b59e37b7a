// Indexes arbitrary bytes as a tape image file. Whatever is accepted must hold together: entries in order,
// each inside the file after the erase gaps before it, and every record (marked bad or not) reading back
// the very bytes at its offset. A drive over it reads each block as a reader that takes the count does:
// the record's very bytes, or a failure; fewer bytes than a block only from a record that ends its tape
// file, as the framing words after it tell (a mark next, past any erase gaps, or no entry after it).
#include "vnservice/CBlockBuffer.h"
#include "vnservice/CTapeImage.h"
#include "vnservice/CTapeMedium.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{
const std::string& ImagePath()
{
    static const std::string path = []
    {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/fuzz-tape-XXXXXX";
        int fd = ::mkstemp(pattern.data());
        if (fd < 0)
            std::abort();
        ::close(fd);
        return pattern;
    }();
    return path;
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::ofstream(ImagePath(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    CTapeImage image;
    if (image.Open(ImagePath()).Failed())
        return 0;
    // Walk the layout again from the input itself: each entry where the one before it ends, its length
    // words as the input has them, its bytes as read through the image.
    auto word = [&](std::uint64_t at)
    {
        std::uint32_t value = 0;
        for (int i = 3; i >= 0; --i)
            value = value << 8 | data[at + static_cast<unsigned>(i)];
        return value;
    };
    constexpr std::uint32_t Gap = 0xFFFFFFFE;
    auto pastGaps = [&](std::uint64_t at)
    {
        while (at + 4 <= size && word(at) == Gap)
            at += 4;
        return at;
    };
    std::uint64_t at = 0;
    bool anyRecord = false;
    bool lastIsMark = false;
    std::vector<unsigned char> bytes;
    std::vector<bool> endsTapeFile(image.GetEntryCount());
    for (std::size_t i = 0; i < image.GetEntryCount(); ++i)
    {
        at = pastGaps(at);
        std::uint32_t length = image.GetEntryLength(i);
        bool mark = image.GetEntryKind(i) == CTapeImage::EntryKind::Mark;
        // A record marked bad holds its length in the low 24 bits of words whose high byte is the flag.
        const bool marked = image.IsMarkedBad(i);
        const std::uint32_t expected = marked ? 0x80000000 | length : length;
        // Two marks in a row end the data: the second is never an entry.
        if (mark != (length == 0) || at + 4 > size || word(at) != expected || (mark && lastIsMark) ||
            (marked && (mark || length > 0x00FFFFFF)))
            std::abort();
        lastIsMark = mark;
        if (mark)
        {
            if (image.GetEntryOffset(i) != at)
                std::abort();
            at += 4;
            continue;
        }
        std::uint64_t offset = at + 4;
        at = offset + length + (length & 1);
        if (image.GetEntryOffset(i) != offset || at + 4 > size || word(at) != expected)
            std::abort();
        at += 4;
        const std::uint64_t next = pastGaps(at);
        endsTapeFile[i] = i + 1 == image.GetEntryCount() || (next + 4 <= size && word(next) == 0);
        anyRecord = true;
        bytes.resize(length);
        if (image.Read(i, 0, bytes.data(), length).Failed() ||
            !std::equal(bytes.begin(), bytes.end(), data + offset))
            std::abort();
    }
    if (image.GetDataEnd() != at)
        std::abort();
    // What follows the last entry and the gaps after it ends the recorded data: the end of the input, the
    // end-of-medium marker or the second of two marks; or, on an image cut short, less than a whole entry,
    // or nothing after a record that no mark closes.
    at = pastGaps(at);
    if (image.IsCutShort())
    {
        const std::uint32_t next = size - at < 4 ? 0 : word(at);
        const bool isRecord =
            next != 0 && (!(next >> 31) || (next >> 24 == 0x80 && (next & 0x00FFFFFF) != 0));
        const std::uint32_t length = next >> 31 ? next & 0x00FFFFFF : next;
        const bool partial = size - at < 4 || (isRecord && at + 8 + length + (length & 1) > size);
        if (image.GetEntryCount() == 0 || (at == size ? lastIsMark : !partial))
            std::abort();
    }
    else if (at == size ? image.GetEntryCount() > 0 && !lastIsMark
                        : at + 4 > size || (word(at) != 0xFFFFFFFF && !(word(at) == 0 && lastIsMark)))
        std::abort();
    if (anyRecord == image.HasNoRecords() || anyRecord != (image.GetNaturalBlockSize() != 0))
        std::abort();

    CTapeMedium medium("fuzz");
    if (medium.Open(ImagePath()).Failed() || medium.ReportBlockSize().Failed() || image.HasNoRecords())
        return 0;
    const std::uint32_t block = medium.ReportedBlockSize;
    std::vector<std::uint8_t> got(block);
    for (std::size_t i = 0; i < std::min<std::size_t>(image.GetEntryCount(), 64); ++i)
    {
        CBlockBuffer buffer(nullptr, block, block, block);
        if (buffer.Append(got.data(), block, nullptr).Failed())
            std::abort();
        std::uint64_t delivered = 0;
        if (medium.ReadBlocks(buffer, i, 0, 0, &delivered).Failed())
            continue;
        const std::uint32_t length = image.GetEntryLength(i);
        if (image.GetEntryKind(i) != CTapeImage::EntryKind::Record || image.IsMarkedBad(i) ||
            length > block || delivered != length || (length < block && !endsTapeFile[i]) ||
            !std::equal(got.begin(), got.begin() + length, data + image.GetEntryOffset(i)))
            std::abort();
    }
    return 0;
}
