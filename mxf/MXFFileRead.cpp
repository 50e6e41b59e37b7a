// The KLV steps of an MXF file: the run-in search, keys, BER lengths, whole objects, partition packs and
// the backward search for the footer. All of them read through the virtual operations, so they work on
// every kind of file.
#include "mxf/MXFFile.h"

#include "mxf/BER.h"
#include "mxf/Hex.h"
#include "mxf/Labels.h"
#include "mxf/MDOType.h"
#include "mxf/MDObject.h"
#include "mxf/Partition.h"
#include "mxf/PartitionKey.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

namespace mxf
{

namespace
{

// Run-in search covers at most this many bytes.
constexpr std::uint64_t RunInLimit = 65536;

// Both overloads of Inner let ReadObjectAt reach the MDObject it fills. For a Partition, that is
// the object it holds.
MDObject& Inner(MDObject& object)
{
    return object;
}

MDObject& Inner(Partition& partition)
{
    return *partition.Object;
}

} // namespace

bool MXFFile::FindRunIn()
{
    // Seek and Read offset by RunInSize, so it is cleared first so that Seek(0) reaches physical
    // byte 0.
    RunInSize = 0;
    RunIn.Resize(0);
    Seek(0);
    std::uint8_t key[16];
    if (Read(key, 16) < 16)
        return false;
    // When the first bytes already start a partition key, the file has no run-in.
    if (std::memcmp(key, PartitionPackKeyPrefix.data(), PartitionPackKeyPrefix.size()) == 0)
    {
        Seek(0);
        return true;
    }
    Seek(0);
    // The extra prefix-length bytes let a key that starts near the limit still be compared in
    // full.
    std::vector<std::uint8_t> start(RunInLimit + PartitionPackKeyPrefix.size());
    const std::uint64_t count = Read(start.data(), start.size());
    for (std::uint64_t at = 0; at + 12 <= count; ++at)
    {
        if (start[at] != PartitionPackKeyPrefix[0] ||
            std::memcmp(&start[at], PartitionPackKeyPrefix.data(), PartitionPackKeyPrefix.size()) != 0)
            continue;
        // The offset of the first match becomes the run-in. For an 8-byte run-in, Seek(0) then
        // lands on handle byte 8, and Tell reads 0 there.
        RunInSize = static_cast<std::uint32_t>(at);
        RunIn.Resize(at);
        std::memcpy(RunIn.Data(), start.data(), at);
        Seek(0);
        return true;
    }
    DiagnosticError("Cannot find valid key in first 65536 bytes of file \"%s\"\n", Name.c_str());
    Seek(0);
    return false;
}

std::int64_t MXFFile::ReadBERLength()
{
    // This holds the first byte plus up to 0x7f length bytes, as many as the low seven bits can
    // announce.
    std::uint8_t coding[1 + 0x7f];
    std::uint64_t got = Read(coding, 1);
    // A first byte of 0x80 or more is long form. For example, 0x82 asks for two more bytes.
    if (got == 1 && coding[0] >= 0x80)
        got += Read(coding + 1, coding[0] & 0x7f);
    const BERLength ber = ReadBER(coding, got);
    // The result is signed: a length of 2^63 or more does not fit it, nor does a longer coding.
    if (ber.Result == BERLength::Decoded && ber.Length <= std::uint64_t(INT64_MAX))
        return static_cast<std::int64_t>(ber.Length);
    if (ber.Result == BERLength::Short)
        DiagnosticDamage("Incomplete BER length in file \"%s\" at 0x%s\n", Name.c_str(),
                         HexText64(Tell(), 8).c_str());
    else
        DiagnosticDamage("BER length too large in file \"%s\" at 0x%s\n", Name.c_str(),
                         HexText64(Tell(), 8).c_str());
    return -1;
}

KLVHead MXFFile::ReadKLVHead()
{
    KLVHead head;
    head.At = Tell();
    const std::uint64_t left = BytesLeft();
    // The key and the first length byte, then the length bytes that it announces, unless they are more
    // than any length needs.
    std::uint8_t bytes[16 + 9];
    // At most 17 bytes are read, the key and the first length byte, and never more than are left.
    std::int64_t got = TryRead(bytes, std::min<std::uint64_t>(17, left));
    // Only codings of one to eight length bytes read on. Any other first byte goes to ReadBER as
    // it stands.
    if (got == 17 && bytes[16] > 0x80 && bytes[16] <= 0x88)
    {
        // got being 17 means at least 17 bytes were left, so left - 17 cannot wrap.
        const std::int64_t more = TryRead(bytes + 17, std::min<std::uint64_t>(bytes[16] & 0x7f, left - 17));
        got = more < 0 ? more : got + more;
    }
    if (got < 0)
    {
        head.Result = KLVHead::Unreadable;
        return head;
    }
    // KeyBytes records how much of the key arrived, even when the head is cut.
    head.KeyBytes = static_cast<std::uint32_t>(std::min<std::int64_t>(got, 16));
    std::memcpy(head.Key, bytes, head.KeyBytes);
    if (got < 16)
        return head;
    const BERLength ber = ReadBER(bytes + 16, static_cast<std::uint64_t>(got) - 16);
    if (ber.Result != BERLength::Decoded)
    {
        head.Result = ber.Result == BERLength::TooLong ? KLVHead::TooLong : KLVHead::Cut;
        return head;
    }
    // For an item at 100 whose length is coded as 0x83 plus three bytes, ber.Size is 4 and ValueAt
    // is 120.
    head.ValueAt = head.At + 16 + ber.Size;
    head.Length = ber.Length;
    // The check compares left, counted from At, against the value's length; when the size is
    // unknown, left is all ones and the item reads as Whole.
    head.Result = ber.Length > left - 16 - ber.Size ? KLVHead::PastEnd : KLVHead::Whole;
    return head;
}

KLVHead MXFFile::SkipItems(bool (*over)(const std::uint8_t* key))
{
    for (;;)
    {
        const KLVHead head = ReadKLVHead();
        if (head.Result != KLVHead::Whole || !over(head.Key))
            return head;
        // The position goes past the value. The head that ends the walk is left where its own read
        // stopped.
        Seek(head.ValueAt + head.Length);
    }
}

ULPtr MXFFile::ReadULKey()
{
    std::uint8_t key[16];
    if (Read(key, 16) < 16)
        return ULPtr();
    return ULPtr(new UL(key));
}

template <class T> SmartPtr<T> ReadObjectAt(MXFFile& file, const PrimerPtr& primer)
{
    const std::uint64_t location = file.Tell();
    const ULPtr key = file.ReadULKey();
    if (!key)
        return SmartPtr<T>();
    SmartPtr<T> result(new T(key));
    const std::int64_t length = file.ReadBERLength();
    // For a zero or unreadable length, the object holds only its key. Location and source are not
    // set, and no value is read.
    if (length <= 0)
        return result;
    MDObject& object = Inner(*result);
    // This is the bytes the key and length took. A 16-byte key with a 0x83-coded length gives 20.
    const std::uint64_t keyLengthSize = file.Tell() - location;
    const DataChunkPtr value = file.ReadValueBytes(static_cast<std::uint64_t>(length));
    // A short value is reported as damage but is still decoded.
    if (value->Size() < static_cast<std::uint64_t>(length))
        DiagnosticDamage("Not enough data in file for object %s at 0x%s\n", object.Name.c_str(),
                         HexText64(location, 8).c_str());
    object.Location = location;
    object.KeyLengthSize = static_cast<std::uint32_t>(keyLengthSize);
    object.Parent = nullptr;
    object.SourceFile = &file;
    object.ReadValue(*value, primer);
    return result;
}

template SmartPtr<MDObject> ReadObjectAt<MDObject>(MXFFile& file, const PrimerPtr& primer);
template SmartPtr<Partition> ReadObjectAt<Partition>(MXFFile& file, const PrimerPtr& primer);

MDObjectPtr MXFFile::ReadObject(const PrimerPtr& primer)
{
    return ReadObjectAt<MDObject>(*this, primer);
}

PartitionPtr MXFFile::ReadPartition()
{
    // The key is looked at before the value is read, and a length beyond what a partition pack holds is
    // damage: the value is never read for it.
    const std::uint64_t location = Tell();
    const ULPtr key = ReadULKey();
    if (!key)
        return PartitionPtr();
    const std::int64_t length = ReadBERLength();
    // The key decides before the length is used. Any other item is not read as a partition.
    if (!IsPartitionPackKey(key->GetValue()))
    {
        // Stepped over unread, so that the file is left after it.
        if (length > 0)
            Seek(Tell() + static_cast<std::uint64_t>(length));
        // This Partition is built only to name the unexpected key in the message.
        const PartitionPtr found(new Partition(key));
        DiagnosticError("ReadPartition() found %s at 0x%s where a Partition Pack was expected\n",
                        found->FullName().c_str(), HexText64(location, 8).c_str());
        return PartitionPtr();
    }
    // An oversized length is refused before any value is allocated or read.
    if (length > static_cast<std::int64_t>(MaxPartitionPackSize))
    {
        DiagnosticError("Partition Pack at 0x%s claims 0x%s bytes, more than the 0x%s a Partition Pack may "
                        "hold\n",
                        HexText64(location, 8).c_str(),
                        HexText64(static_cast<std::uint64_t>(length), 8).c_str(),
                        HexText64(MaxPartitionPackSize, 8).c_str());
        return PartitionPtr();
    }
    // Seeking back lets ReadObjectAt read the key and length again and record Location and
    // KeyLengthSize.
    Seek(location);
    return ReadObjectAt<Partition>(*this, PrimerPtr());
}

std::uint64_t MXFFile::ScanBackForFooter(std::int64_t maxDistance)
{
    if (maxDistance < 20)
        return 0;
    const UL completeFooter(CompleteFooterPartitionPackKey);
    const UL footer(FooterPartitionPackKey);
    // SeekEnd then Tell gives the end, measured without the run-in.
    SeekEnd();
    std::uint64_t end = Tell();
    std::uint64_t remaining = static_cast<std::uint64_t>(maxDistance);
    std::vector<std::uint8_t> chunk;
    for (;;)
    {
        // Chunks of up to 16 KiB are taken backwards, bounded by the distance left and by the
        // file's start. With end 40000 and distance 50000, the chunks start at 23616, then 7232,
        // then 0.
        const std::uint64_t length = std::min({remaining, std::uint64_t{16384}, end});
        if (length == 0)
            return 0;
        const std::uint64_t start = end - length;
        Seek(start);
        chunk.resize(length);
        if (Read(chunk.data(), length) < length)
            return 0;
        remaining -= length;
        for (std::uint64_t i = 0; i < length; ++i)
        {
            if (chunk[i] != SMPTEPrefix[0])
                continue;
            // For a chunk's last byte, the next byte is peeked from the file at end, the start of
            // the chunk read just before it.
            std::uint8_t next = 0;
            if (i + 1 < length)
                next = chunk[i + 1];
            else
            {
                Seek(end);
                if (Read(&next, 1) != 1)
                    next = 0;
            }
            if (next != SMPTEPrefix[1])
                continue;
            // A candidate is read again from the file as a whole key, which may run into the bytes
            // beyond this chunk.
            Seek(start + i);
            const std::uint64_t position = Tell();
            std::uint8_t key[16];
            if (Read(key, 16) < 16)
                continue;
            const MDOTypePtr type = MDOType::FindByUL(UL(key));
            // A key counts only when its type is a kind of complete footer or footer partition
            // pack.
            if (!type || (!type->IsKindOf(completeFooter) && !type->IsKindOf(footer)))
                continue;
            DiagnosticNote("Found %s at 0x%s\n", type->Name.c_str(), HexText64(position, 8).c_str());
            return position;
        }
        // Reaching the start of the file, or using up the distance, ends the search with 0.
        if (start == 0)
            return 0;
        end = start;
        if (remaining == 0)
            return 0;
    }
}

} // namespace mxf
