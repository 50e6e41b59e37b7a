// Decoding metadata objects from the value bytes of a KLV item: local sets, packs, batches, arrays and
// values, and the inner keys and lengths of sets and packs. Values are read straight from the caller's
// buffer; every length taken from the data is held to the bytes present.
#include "mxf/MDObject.h"

#include "mxf/BER.h"
#include "mxf/Diagnostics.h"
#include "mxf/Hex.h"
#include "mxf/Kinds.h"
#include "mxf/Labels.h"
#include "mxf/MemoryBudget.h"
#include "mxf/SetReading.h"

#include <algorithm>
#include <list>
#include <string>

namespace mxf
{

namespace
{

// Reads width bytes, most significant first, so bytes 01 02 at width 2 give 0x0102. Widths up to 8
// fit the result.
std::uint64_t BigEndian(const std::uint8_t* bytes, std::size_t width)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i)
        value = value << 8 | bytes[i];
    return value;
}

std::string LocationText(const MDObject& object)
{
    // The object's absolute location as 8-digit hex text, as every diagnostic here prints it.
    return HexText64(object.AbsoluteLocation(), 8);
}

void ReportShortLength()
{
    DiagnosticError("Not enough bytes for required length field in MDObject::ReadLength()\n");
}

bool IsNestedStrongRef(const MDOType* type)
{
    // Only a strong reference that is also nested holds its target's bytes inline. A null type
    // counts as no such reference.
    return type && type->RefType == RefKinds::Strong && type->IsNested;
}

// Sets inside sets are chosen by the keys in the data, so bytes from tape could nest them until the stack
// runs out; real metadata nests a few levels.
constexpr int MaxSetDepth = 64;

// A set this thread is reading, innermost first, with what a lookup in it has looked through so far.
struct SetReading
{
    // Pushes this set onto the calling thread's chain of sets being read. Depth counts from 1 at
    // the outermost set, which lets ReadSet refuse nesting past MaxSetDepth.
    explicit SetReading(const MDObject& set)
        : Set(&set), Outer(Innermost), Depth(Outer ? Outer->Depth + 1 : 1)
    {
        Innermost = this;
    }
    // Pops back to the outer set. Because this follows the scope, the chain stays correct when a
    // read returns early.
    ~SetReading() { Innermost = Outer; }
    SetReading(const SetReading&) = delete;
    SetReading& operator=(const SetReading&) = delete;

    const MDObject* Set;
    SetReading* Outer;
    int Depth;
    // Label, Scanned and Found cache the last lookup in this set: the label looked for, how many
    // children were checked and the match found. A repeated lookup of the same label resumes where
    // it stopped.
    UL Label;
    std::size_t Scanned = 0;
    MDObjectPtr Found;

    [[gnu::tls_model("initial-exec")]] static thread_local SetReading* Innermost;
};

// Initial-exec, so that the plug-in that holds the library gets no dynamic TLS block on any thread.
[[gnu::tls_model("initial-exec")]] thread_local SetReading* SetReading::Innermost = nullptr;

} // namespace

// For a set on this thread's chain, a lookup of the same label scans only the children added since
// it last stopped, so repeated lookups during one read cost linear time in all. A set not being
// read falls back to FindChildByUL.
MDObjectPtr FindChildWhileReading(const MDObject& set, const UL& label)
{
    SetReading* reading = SetReading::Innermost;
    while (reading && reading->Set != &set)
        reading = reading->Outer;
    if (!reading)
        return set.FindChildByUL(label);
    // A new label restarts the scan from the first child.
    if (reading->Label != label)
    {
        reading->Label = label;
        reading->Scanned = 0;
        reading->Found = MDObjectPtr();
    }
    const MDObject::ChildList& children = set.Children();
    // Once found, the match is kept, and later children carrying the same label are not looked at.
    for (; !reading->Found && reading->Scanned < children.size(); ++reading->Scanned)
        if (ChildCarries(children[reading->Scanned], label))
            reading->Found = children[reading->Scanned].second;
    return reading->Found;
}

std::uint64_t MDObject::ReadValue(const DataChunk& chunk, const PrimerPtr& primer)
{
    return ReadValue(chunk.Data(), chunk.Size(), primer);
}

std::uint64_t MDObject::ReadValue(const std::uint8_t* buffer, std::uint64_t size, const PrimerPtr& primer)
{
    // Batches and arrays whose object has traits, and plain values, are read by those traits.
    // Every other object is read by its container kind, and an unknown kind takes 0 bytes.
    const int kind = ContainerKind();
    if (((kind == KindBatch || kind == KindArray) && Traits) || kind == KindValue)
        return Traits ? Traits->ReadValue(*this, buffer, size, 0) : 0;
    switch (kind)
    {
    case KindSet:
        return ReadSet(buffer, size, primer);
    case KindPack:
        return ReadPack(buffer, size);
    case KindBatch:
        return ReadBatch(buffer, size);
    case KindArray:
        return ReadElements(buffer, size, false, 0, 0);
    default:
        return 0;
    }
}

// Reads one item key of a set and returns the bytes it took. It returns 0 on a short buffer or an
// unknown format. Otherwise it sets tag, or, for a label, the 16 key bytes with tag 0.
std::uint32_t MDObject::ReadKey(int format, std::uint64_t size, const std::uint8_t* bytes, DataChunk& key,
                                std::uint32_t& tag)
{
    key.Resize(0);
    std::uint64_t needed = 0;
    switch (format)
    {
    case KeyFormats::Tag1:
    case KeyFormats::Tag2:
    case KeyFormats::Tag4:
        // The Tag1, Tag2 and Tag4 codes serve as their byte widths, so the format is the count.
        needed = static_cast<std::uint64_t>(format);
        break;
    case KeyFormats::Label:
        needed = 16;
        break;
    case KeyFormats::OIDTag:
        // Up to and including the first byte with bit 7 clear.
        needed = size + 1;
        // If no byte in the buffer ends the tag, needed stays size + 1 and the check below reports
        // the short buffer.
        for (std::uint64_t i = 0; i < size; ++i)
            if (!(bytes[i] & 0x80))
            {
                needed = i + 1;
                break;
            }
        break;
    default:
        return 0;
    }
    if (size < needed)
    {
        DiagnosticError("Not enough bytes for required key type in MDObject::ReadKey(), got %s, require %d\n",
                        std::to_string(size).c_str(), static_cast<int>(needed));
        return 0;
    }
    if (format == KeyFormats::Label)
    {
        tag = 0;
        key.Resize(16);
        std::copy(bytes, bytes + 16, key.Data());
    }
    else if (format == KeyFormats::OIDTag)
    {
        std::uint32_t value = 0;
        // Seven bits per byte, most significant first. For example, bytes 0x81 0x05 give 1<<7 | 5
        // = 133.
        for (std::uint64_t i = 0; i < needed; ++i)
            value = value << 7 | (bytes[i] & 0x7f);
        tag = value;
    }
    else
        tag = static_cast<std::uint32_t>(BigEndian(bytes, needed));
    // Fixed-width tags are big-endian.
    return static_cast<std::uint32_t>(needed);
}

std::uint32_t MDObject::ReadLength(int format, std::uint64_t size, const std::uint8_t* bytes,
                                   std::uint64_t& length)
{
    // length is 0 on every failure. The return is the bytes taken, 0 on failure, so a caller
    // adding it to its position stays put.
    length = 0;
    if (format == LengthFormats::Bytes1 || format == LengthFormats::Bytes2 || format == LengthFormats::Bytes4)
    {
        // As for keys, the fixed-width codes serve as their byte counts.
        const auto width = static_cast<std::size_t>(format);
        if (size < width)
        {
            ReportShortLength();
            return 0;
        }
        length = BigEndian(bytes, width);
        return static_cast<std::uint32_t>(width);
    }
    if (format != LengthFormats::BER)
        return 0;
    // Short and TooLong are ReadBER's two failures; each is reported here and returns 0.
    const BERLength ber = ReadBER(bytes, size);
    if (ber.Result == BERLength::Short)
    {
        ReportShortLength();
        return 0;
    }
    if (ber.Result == BERLength::TooLong)
    {
        DiagnosticError("Excessive BER length field in MDObject::ReadLength()\n");
        return 0;
    }
    // Lengths of 2^32 and above are refused, so every length returned fits in 32 bits.
    if (ber.Length >= 0x100000000ULL)
    {
        DiagnosticError(
            "Excessive BER length field in MDObject::ReadLength() - Metadata objects are limited to 4Gb "
            "each\n");
        return 0;
    }
    length = ber.Length;
    return ber.Size;
}

MDObjectPtr MDObject::MakeSetItem(int keyFormat, const std::uint8_t* key, std::uint32_t tag,
                                  const PrimerPtr& primer)
{
    // A 2-byte tag goes to the MDObject constructor with the primer, and a label is used as given.
    // 1-byte and OID tags are matched against the static tags of this set's class's children.
    if (keyFormat == KeyFormats::Tag2)
        return new MDObject(tag, primer);
    if (keyFormat == KeyFormats::Label)
        return new MDObject(ULPtr(new UL(key)));
    for (const auto& [name, childClass] : ClassType->ChildrenByName())
        if (childClass->StaticTag == tag)
            return new MDObject(childClass);
    if (keyFormat == KeyFormats::Tag1)
        DiagnosticError("%s at 0x%s in %s contains unknown item with 1-byte tag of 0x%02x\n",
                        FullName().c_str(), LocationText(*this).c_str(), SourceName().c_str(), tag & 0xff);
    else
        DiagnosticError("%s at 0x%s in %s contains unknown item with OID BER key of 0x%s\n",
                        FullName().c_str(), LocationText(*this).c_str(), SourceName().c_str(),
                        HexText64(tag, 4).c_str());
    // Null tells ReadSet to skip the item's bytes.
    return MDObjectPtr();
}

std::uint64_t MDObject::ReadSet(const std::uint8_t* buffer, std::uint64_t size, const PrimerPtr& primer)
{
    DiagnosticNote("Reading set at 0x%s\n", LocationText(*this).c_str());
    ChildEntries.clear();
    // Holds this set on the thread's chain for the whole read, so FindChildWhileReading can serve
    // lookups into it and nested sets count their depth.
    const SetReading reading(*this);
    if (reading.Depth > MaxSetDepth)
    {
        DiagnosticDamage("%s at 0x%s in %s is nested more than %d sets deep; its items are not read\n",
                         FullName().c_str(), LocationText(*this).c_str(), SourceName().c_str(), MaxSetDepth);
        // Past the depth limit, the whole buffer counts as used so that the outer set goes on
        // after this item.
        return size;
    }
    const int keyFormat = ClassType->KeyFormat;
    const int lenFormat = ClassType->LenFormat;
    DataChunk key;
    std::uint64_t used = 0;
    // Past the thread's memory budget the rest is not read: the reader refuses the metadata.
    while (used < size && !MemoryBudget::CurrentSpent())
    {
        // Positions are relative to this set's value bytes. KeyLengthSize below is the key and
        // length bytes measured from here.
        const std::uint64_t itemStart = used;
        std::uint32_t tag = 0;
        const std::uint32_t keySize = ReadKey(keyFormat, size - used, buffer + used, key, tag);
        // A key that cannot be read ends the set, and the items read so far stay.
        if (keySize == 0)
            break;
        used += keySize;
        std::uint64_t length = 0;
        // A failed length read adds 0 and leaves length 0, so the item is passed over like an
        // empty one.
        used += ReadLength(lenFormat, size - used, buffer + used, length);
        // An empty item makes no child.
        if (length == 0)
            continue;
        // A batch may state 0xFFFF for "all that follows".
        const bool toEnd = length == 0xffff && lenFormat == LengthFormats::Bytes2;
        // A length past the buffer is cut to what is left, so no value read leaves the buffer.
        const std::uint64_t left = size - used;
        if (left < length)
        {
            DiagnosticError("Not enough bytes for value for %s at 0x%s in %s\n", FullName().c_str(),
                            LocationText(*this).c_str(), SourceName().c_str());
            length = left;
        }
        // No item of another key format can be made.
        if (keyFormat != KeyFormats::Tag1 && keyFormat != KeyFormats::Tag2 &&
            keyFormat != KeyFormats::Label && keyFormat != KeyFormats::OIDTag)
            return 0;
        MDObjectPtr child = MakeSetItem(keyFormat, key.Data(), tag, primer);
        // An unknown item is passed over by its length.
        if (!child)
        {
            used += length;
            continue;
        }
        child->Parent = this;
        child->Location = itemStart;
        child->KeyLengthSize = static_cast<std::uint32_t>(used - itemStart);

        // A nested strong reference holds its target's bytes in place of the target's instance UUID.
        MDObjectPtr decoded = child;
        // A nested child is appended at once and given a new object of its target class, which
        // decodes the bytes. That object sits at location 0 within the child and shares its key
        // and length size.
        const bool nested = IsNestedStrongRef(child->ClassType.GetPtr()) && child->ClassType->GetRefTarget();
        if (nested)
        {
            AppendChild(child);
            decoded = new MDObject(MDOTypePtr(child->ClassType->GetRefTarget()));
            child->MakeReference(decoded, false);
            decoded->Parent = child;
            decoded->Location = 0;
            decoded->KeyLengthSize = child->KeyLengthSize;
        }
        // For a batch stated as 0xFFFF long, the batch itself decides how much of the rest of the
        // buffer it takes. Otherwise a read of another size than stated is only reported.
        if (toEnd && child->ClassType && child->ClassType->ContainerKind == MDOType::BATCH)
            length = decoded->ReadValue(buffer + used, size - used, PrimerPtr());
        else if (const std::uint64_t read = decoded->ReadValue(buffer + used, length, PrimerPtr());
                 read != length)
            DiagnosticError("Failed to read complete %s value at 0x%s in %s - specified length=%s, read=%s\n",
                            child->FullName().c_str(), LocationText(*child).c_str(),
                            child->SourceName().c_str(), std::to_string(length).c_str(),
                            std::to_string(read).c_str());
        // used advances by the stated or truncated length, or by what the 0xFFFF batch took.
        used += length;
        // A plain child is appended only after its value is read.
        if (!nested)
            AppendChild(child);
    }
    return used;
}

std::uint64_t MDObject::ReadPack(const std::uint8_t* buffer, std::uint64_t size)
{
    DiagnosticNote("Reading pack at 0x%s\n", LocationText(*this).c_str());
    const int lenFormat = ClassType->LenFormat;
    std::uint64_t used = 0;
    // A pack's members exist already as child entries and are filled in their order. Any members
    // left when the bytes run out stay unread.
    std::size_t next = 0;
    const std::size_t members = ChildEntries.size();
    while (next < members && used < size)
    {
        MDObject& member = *ChildEntries[next++].second;
        if (member.Parent.GetPtr() != this)
            member.Parent = this;
        member.Location = used;
        member.KeyLengthSize = 0;
        std::uint64_t offered = size - used;
        bool decode = true;
        // Without length fields, each member reads from all that remains and takes what its type
        // needs.
        if (lenFormat == LengthFormats::None)
        {
            // A partition array that is no batch leaves room for the 4 bytes after it.
            const MDType* type = member.ValueType ? member.ValueType->EffectiveType() : nullptr;
            if (member.IsKindOf(UL(PartitionArrayKey)) && type && type->ArrayClass == ArrayKinds::Plain)
                offered = offered > 4 ? offered - 4 : 0;
        }
        else
        {
            std::uint64_t length = 0;
            // With length fields, a zero length leaves the member unread. A length past the buffer
            // is reported, and the member is offered all that remains.
            used += ReadLength(lenFormat, size - used, buffer + used, length);
            offered = size - used;
            decode = length != 0;
            if (!decode)
                offered = 0;
            else if (offered < length)
                DiagnosticError("Not enough bytes for value for %s at 0x%s in %s\n", FullName().c_str(),
                                LocationText(*this).c_str(), SourceName().c_str());
            else
                offered = length;
        }
        if (decode)
            used += std::min(member.ReadValue(buffer + used, offered, PrimerPtr()), offered);
    }
    // Leftover bytes and unread members are reported as notes, not errors.
    if (used < size)
        DiagnosticNote("Extra bytes found parsing buffer for %s in MDObject::ReadValue()\n",
                       FullName().c_str());
    if (next < members)
        DiagnosticNote("Not enough bytes in buffer for %s at 0x%s in %s\n", FullName().c_str(),
                       LocationText(*this).c_str(), SourceName().c_str());
    return used;
}

std::uint64_t MDObject::ReadBatch(const std::uint8_t* buffer, std::uint64_t size)
{
    const auto reportShort = [&]
    {
        DiagnosticError("Malformed batch found in %s at 0x%s in %s - total bytes = %u\n", FullName().c_str(),
                        LocationText(*this).c_str(), SourceName().c_str(), static_cast<unsigned>(size));
    };
    // A batch header is a 4-byte count followed by a 4-byte item size. A buffer shorter than that
    // is reported and counted as wholly used.
    if (size < 8)
    {
        if (size < 4)
            reportShort();
        reportShort();
        return size;
    }
    auto count = static_cast<std::uint32_t>(BigEndian(buffer, 4));
    const auto itemSize = static_cast<std::uint32_t>(BigEndian(buffer + 4, 4));
    const std::uint64_t left = size - 8;
    // In 64 bits: a header of large numbers must not wrap round to the bytes present.
    const std::uint64_t needed = static_cast<std::uint64_t>(count) * itemSize;
    // A count times size that differs from the bytes is reported. With too few bytes, count drops
    // to the items that fit whole: count 10, size 16 and 100 bytes left give 6.
    if (needed != left)
    {
        DiagnosticError(
            "Malformed batch found in %s at 0x%s in %s - item size = %u, count = %u, but bytes = %u\n",
            FullName().c_str(), LocationText(*this).c_str(), SourceName().c_str(), itemSize, count,
            static_cast<unsigned>(left));
        if (left < needed)
            count = static_cast<std::uint32_t>(left / itemSize);
    }
    // An empty batch takes only its 8 header bytes.
    if (count == 0)
        return 8;
    return 8 + ReadElements(buffer + 8, left, true, count, itemSize);
}

std::uint64_t MDObject::ReadElements(const std::uint8_t* buffer, std::uint64_t size, bool counted,
                                     std::uint32_t count, std::uint32_t itemSize)
{
    ChildEntries.clear();
    // Old-style definitions give the item classes in turn, in the class's child order.
    const std::list<MDOTypePtr>* oldStyle =
        ClassType && !ClassType->ChildList().empty() ? &ClassType->ChildList() : nullptr;
    if (oldStyle)
        DiagnosticNote("Entered dead code for reading old-style batches/arrays for %s\n", FullName().c_str());
    // Cycles through the child classes, returning to the first after the last.
    auto nextClass = oldStyle ? oldStyle->begin() : std::list<MDOTypePtr>::const_iterator();
    std::uint64_t used = 0;
    std::uint32_t read = 0;
    // A counted batch goes on while elements remain, even once used reaches size. An element then
    // offered no bytes takes none and ends the loop.
    while ((used < size || (counted && read < count)) && !MemoryBudget::CurrentSpent())
    {
        MDObjectPtr element;
        if (oldStyle)
        {
            element = new MDObject(*nextClass);
            if (++nextClass == oldStyle->end())
                nextClass = oldStyle->begin();
        }
        else
            element = AddChild();
        if (!element)
            break;
        // Setting a parent the element has already costs a search of this object's weak pointers.
        if (element->Parent.GetPtr() != this)
            element->Parent = this;
        element->Location = used;
        element->KeyLengthSize = 0;
        // A counted element is offered one item size, or what is left if that is less. An
        // uncounted one is offered all that remains.
        const std::uint64_t offered = counted ? std::min<std::uint64_t>(itemSize, size - used) : size - used;
        const std::uint64_t consumed = element->ReadValue(buffer + used, offered, PrimerPtr());
        // used never passes size, however much an element claims.
        used += std::min(consumed, size - used);
        if (oldStyle)
            AppendChild(element);
        // An element that takes nothing would be followed by the same element without end.
        if (consumed == 0 || (counted && ++read == count))
            break;
    }
    // With two or more classes, stopping anywhere but after a full round means the elements were
    // no whole number of rounds. For example, with classes A,B and three elements read, nextClass
    // stands at B.
    if (oldStyle && oldStyle->size() >= 2 && nextClass != oldStyle->begin())
        DiagnosticError("Multiple %s at 0x%s in %s does not contain an integer number of sub-items\n",
                        FullName().c_str(), LocationText(*this).c_str(), SourceName().c_str());
    return used;
}

} // namespace mxf
