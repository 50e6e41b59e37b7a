// Reading a partition's header metadata, and adding and linking its objects.
#include "mxf/Partition.h"

#include "mxf/BER.h"
#include "mxf/Diagnostics.h"
#include "mxf/Hex.h"
#include "mxf/Kinds.h"
#include "mxf/Labels.h"
#include "mxf/MDOType.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>

namespace mxf
{

namespace
{

const UL HeaderByteCount(HeaderByteCountKey);
const UL KLVFill(KLVFillKey);
const UL PrimerKey(PrimerPackKey);

// The sizes in messages are shown as the hooks expect them.
int SizeForMessage(std::uint64_t size)
{
    return static_cast<int>(std::min<std::uint64_t>(size, 0x7fffffff));
}

Identifier<16> UUIDOf(const MDObject& value)
{
    const DataChunkPtr bytes = value.EncodeValue(PrimerPtr());
    return Identifier<16>(bytes && bytes->Size() >= 16 ? bytes->Data() : nullptr);
}

const MDObject* RootOf(const MDObject* object)
{
    while (const MDObject* parent = object->Parent.GetPtr())
        object = parent;
    return object;
}

// A walk through header metadata: the bytes read of them so far, where they start in the file, how far
// the walk has come, where the count says they end, how many bytes the file holds from their start, and
// the file the messages name. The count bounds where items begin; the bytes of an item are the file's,
// read as the walk needs them.
struct MetadataCursor
{
    MXFFile& File;
    std::uint64_t Start;
    std::uint64_t Count;
    std::uint64_t Available;
    DataChunk Bytes;
    std::uint64_t Consumed = 0;
    bool FileEnded = false;
    bool Refused = false;
    bool ShortfallSeen = false;
    bool ForeignKeySeen = false;

    const std::uint8_t* Here() const { return Bytes.Data() + Consumed; }
    // The bytes held from the walk's place on.
    std::uint64_t Held() const { return Bytes.Size() - Consumed; }
    void Skip(std::uint64_t count) { Consumed += count; }
    bool Hold(std::uint64_t end);
    // Where Hold failed: false when the walk was refused, which is said already; else true, once the
    // count's shortfall is said, for the caller to say what the end of the file cut short.
    bool SaysWhatIsMissing();
};

// Makes the bytes up to end (from Start) held, reading on in the file; false where the file ends first,
// or, reported as damage, where they would run past what is read at most.
bool MetadataCursor::Hold(std::uint64_t end)
{
    const std::uint64_t held = Bytes.Size();
    if (end <= held)
        return true;
    if (FileEnded || Refused)
        return false;
    const std::uint64_t most = Partition::MaxHeaderMetadataSize;
    // Bytes past the limit that the file holds are refused; where it ends first, they are missing.
    if (end > most && Available > most)
    {
        Refused = true;
        DiagnosticDamage(
            "Header Metadata starting at 0x%s run on past the 0x%s bytes read at most; refused as "
            "damaged\n",
            HexText64(Start, 8).c_str(), HexText64(most, 8).c_str());
        return false;
    }
    // Only what the walk needs, never a byte past the item being read: what follows the metadata (essence
    // in a tape block that cannot be read, say) costs them nothing. The buffer doubles as it grows, so
    // that holding item after item copies each byte a few times at most.
    const std::uint64_t wanted = end - held;
    const std::uint64_t length = std::min(wanted, Available - held);
    if (held + length > Bytes.Allocated())
    {
        const std::uint64_t doubled = std::min(std::max<std::uint64_t>(2 * Bytes.Allocated(), 1 << 12), most);
        Bytes.Resize(std::max(held + length, doubled));
    }
    Bytes.Resize(held + length);
    File.Seek(Start + held);
    const std::uint64_t got = length ? File.Read(Bytes.Data() + held, length) : 0;
    Bytes.Resize(held + got);
    FileEnded = got < wanted;
    return Bytes.Size() >= end;
}

bool MetadataCursor::SaysWhatIsMissing()
{
    if (Refused)
        return false;
    // The file ended within the bytes that the count gives: said once, before what it cut short.
    if (Count != Partition::Uncounted && Bytes.Size() < Count && !std::exchange(ShortfallSeen, true))
        DiagnosticDamage(
            "Header Metadata starting at 0x%s should contain 0x%s bytes, but only 0x%s could be read\n",
            HexText64(Start, 8).c_str(), HexText64(Count, 8).c_str(), HexText64(Bytes.Size(), 8).c_str());
    return true;
}

// What the count claims beyond the bytes the file holds, when more than the limit of that, is damage.
bool TooLargeToRead(MXFFile& file, std::uint64_t start, std::uint64_t size)
{
    if (size == Partition::Uncounted || std::min(size, file.BytesLeft()) <= Partition::MaxHeaderMetadataSize)
        return false;
    DiagnosticDamage("Header Metadata starting at 0x%s claims 0x%s bytes, more than the 0x%s read at most; "
                     "refused as damaged\n",
                     HexText64(start, 8).c_str(), HexText64(size, 8).c_str(),
                     HexText64(Partition::MaxHeaderMetadataSize, 8).c_str());
    return true;
}

// Whether the key is of what is never header metadata, and so follows it: an item of the file's structure
// but the primer pack (a partition pack, an index table segment, the random index pack), or an item of
// an essence container (essence, or a system item), which writers may put right after the header metadata
// in the header partition. Fill items may stand between sets, and do not end them.
bool EndsHeaderMetadata(const std::uint8_t* key)
{
    static constexpr std::uint8_t StructureItem[] = {0x0d, 0x01, 0x02, 0x01, 0x01};
    static constexpr std::uint8_t EssenceContainerItem[] = {0x0d, 0x01, 0x03, 0x01};
    if (!HasSMPTEPrefix(key))
        return false;
    if (key[4] == 0x02 && std::memcmp(key + 8, StructureItem, sizeof StructureItem) == 0)
        return key[13] != PrimerPackKey[13];
    return std::memcmp(key + 8, EssenceContainerItem, sizeof EssenceContainerItem) == 0;
}

bool IsFill(const std::uint8_t* key)
{
    return UL(key).Matches(KLVFill);
}

// The first item at the file's position, or past the fill items there, read by its head alone: where
// a fill item's head does not read whole or its value runs past the end of the file, that fill's head.
// Says nothing, and leaves the position as it was.
KLVHead PastFill(MXFFile& file)
{
    const std::uint64_t from = file.Tell();
    const KLVHead next = file.SkipItems(IsFill);
    file.Seek(from);
    return next;
}

// What follows the file's position, after fill items or none, where a partition pack counts no header
// metadata. Says nothing, and leaves the position as it was.
enum class AfterPack
{
    PrimerPack, // header metadata all the same
    Unreadable, // a place the file cannot read, which may hold them
    Others,
};

AfterPack WhatFollowsPack(MXFFile& file)
{
    const KLVHead next = PastFill(file);
    if (next.Result == KLVHead::Unreadable)
        return AfterPack::Unreadable;
    return next.KeyBytes == 16 && UL(next.Key).Matches(PrimerKey) ? AfterPack::PrimerPack : AfterPack::Others;
}

// Whether the dictionary knows the key as that of a set of header metadata: a class that derives from
// InterchangeObject, as the sets that describe the file's content do, or from AbstractObject, as those of
// a meta-dictionary do (and the index table segment, which is none). Sets of other classes and of none
// (dark sets, a writer's private ones) may be anything.
bool KnownHeaderSet(const std::uint8_t* key)
{
    static const UL interchangeObject(InterchangeObjectKey);
    static const UL abstractObject(AbstractObjectKey);
    const MDOTypePtr type = MDOType::FindByUL(UL(key));
    return type && (type->IsKindOf(interchangeObject) || type->IsKindOf(abstractObject)) &&
           !EndsHeaderMetadata(key);
}

// What follows where HeaderByteCount ends, after fill items or none.
struct Following
{
    enum Kind
    {
        Metadata,    // header metadata that the count left out: a set the dictionary knows as such, or the
                     // primer pack where none was read
        Others,      // what is never header metadata, items of other sets, bytes that are no item, or a
                     // place the file could not be read at, or a fill whose length cannot be decoded
        Nothing,     // the end of the file, or only the zeros that pad its last tape block: it is cut short
        FillPastEnd, // a fill item whose length runs past the end of the file
    };
    Kind What;
    std::uint64_t At; // where the item after the fill items (or the fill of FillPastEnd) begins
};

Following WhatFollows(MXFFile& file, std::uint64_t at, bool primed)
{
    file.Seek(at);
    const KLVHead next = PastFill(file);
    // A block that cannot be read is no end of the file, and none of its bytes is known.
    if (next.Result == KLVHead::Unreadable)
        return {Following::Others, next.At};
    if (next.KeyBytes < 16 || !HasSMPTEPrefix(next.Key))
    {
        file.Seek(next.At);
        return {file.ZerosToEnd() ? Following::Nothing : Following::Others, next.At};
    }
    if (IsFill(next.Key))
        return {next.Result == KLVHead::TooLong ? Following::Others : Following::FillPastEnd, next.At};
    const bool metadata = KnownHeaderSet(next.Key) || (!primed && UL(next.Key).Matches(PrimerKey));
    return {metadata ? Following::Metadata : Following::Others, next.At};
}

// Header metadata that run to the end of the file, with nothing after them, are cut short: a file holds
// a partition pack, an index table segment, the random index pack or essence after them.
void SayCutShort(const MetadataCursor& at)
{
    DiagnosticDamage(
        "Header Metadata starting at 0x%s run to the end of the file at 0x%s, with nothing after "
        "them: the file is cut short\n",
        HexText64(at.Start, 8).c_str(), HexText64(at.Start + at.Consumed, 8).c_str());
}

// Where the walk has come to the end of the count: whether it reads on. Header metadata that follow the
// count (after fill items or none) are header metadata all the same, a writer's short count, which is
// said; they are read on up to what is never header metadata. Where the file ends there, it is cut short.
bool ReadsOnPastCount(MetadataCursor& at, bool primed)
{
    const Following next = WhatFollows(at.File, at.Start + at.Consumed, primed);
    switch (next.What)
    {
    case Following::Metadata:
        DiagnosticError(
            "Header metadata follow the 0x%s bytes that HeaderByteCount gives from 0x%s, at 0x%s; "
            "they are read on up to what is no header metadata\n",
            HexText64(at.Count, 8).c_str(), HexText64(at.Start, 8).c_str(), HexText64(next.At, 8).c_str());
        at.Count = Partition::Uncounted;
        return true;
    case Following::Nothing:
        SayCutShort(at);
        return false;
    case Following::FillPastEnd:
        DiagnosticDamage(
            "KLV fill at 0x%s after the header metadata starting at 0x%s runs past the end of the "
            "file at 0x%s\n",
            HexText64(next.At, 8).c_str(), HexText64(at.Start, 8).c_str(),
            HexText64(at.Start + at.Available, 8).c_str());
        return false;
    case Following::Others:
        break;
    }
    return false;
}

// The key heading the next item, or null where the file holds fewer than its 16 bytes, which is damage.
// One label object for each key met is shared by the sets of that key.
ULPtr ReadItemKey(MetadataCursor& at, std::map<Identifier<16>, ULPtr>& keys)
{
    if (!at.Hold(at.Consumed + 16))
    {
        if (at.SaysWhatIsMissing())
            DiagnosticDamage(
                "Less than 16-bytes of header metadata available after reading 0x%s bytes at 0x%s "
                "in file \"%s\"\n",
                HexText64(at.Consumed, 8).c_str(), HexText64(at.Start + at.Consumed, 8).c_str(),
                at.File.Name.c_str());
        return nullptr;
    }
    // Every item of header metadata is keyed by an SMPTE label. Bytes that are not (the zeros that pad a
    // file cut short in its last tape block, say) are still read as items, but the metadata are damaged,
    // which is said once.
    if (!HasSMPTEPrefix(at.Here()) && !std::exchange(at.ForeignKeySeen, true))
        DiagnosticDamage("Header metadata item at 0x%s has no SMPTE key: %s\n",
                         HexText64(at.Start + at.Consumed, 8).c_str(), UL(at.Here()).GetString().c_str());
    ULPtr& key = keys[Identifier<16>(at.Here())];
    if (!key)
        key = new UL(at.Here());
    return key;
}

// The length that follows the key of the item at keyAt, leaving the cursor on the value; false, reported
// as damage, where the file ends within it or it is beyond what one item may hold. A length past the bytes
// the file holds is cut to them, so that what there is of the last item is still read.
bool ReadItemLength(MetadataCursor& at, std::uint64_t keyAt, std::uint64_t& length)
{
    const char* name = at.File.Name.c_str();
    if (!at.Hold(at.Consumed + 1))
    {
        if (at.SaysWhatIsMissing())
            DiagnosticDamage("Incomplete BER length at 0x%s in file \"%s\"\n",
                             HexText64(at.Start + at.Consumed, 8).c_str(), name);
        return false;
    }
    // The length bytes that the first one announces, unless they are more than any length needs.
    const std::uint8_t first = *at.Here();
    at.Hold(at.Consumed + 1 + (first > 0x80 && first <= 0x88 ? first & 0x7f : 0));
    const BERLength ber = ReadBER(at.Here(), at.Held());
    if (ber.Result == BERLength::Short)
    {
        if (at.SaysWhatIsMissing())
            DiagnosticDamage("Incomplete BER length at 0x%s in \"%s\"\n",
                             HexText64(at.Start + at.Consumed, 8).c_str(), name);
        return false;
    }
    if (ber.Result == BERLength::TooLong || ber.Length > 0xffffffff)
    {
        DiagnosticDamage("Current implementation KLV size limit of 0xffffffff bytes exceeded at 0x%s in file "
                         "\"%s\"\n",
                         HexText64(at.Start + at.Consumed, 8).c_str(), name);
        return false;
    }
    at.Skip(ber.Size);
    length = ber.Length;
    if (!at.Hold(at.Consumed + length))
    {
        if (!at.SaysWhatIsMissing())
            return false;
        DiagnosticDamage("KLV length is %s but available data size is only %s after reading 0x%s of header "
                         "metadata at 0x%s in \"%s\"\n",
                         std::to_string(length).c_str(), std::to_string(at.Held()).c_str(),
                         HexText64(at.Consumed, 8).c_str(), HexText64(at.Start + at.Consumed, 8).c_str(),
                         name);
        length = at.Held();
    }
    // An item that begins within the count is the file's whole, wherever the count ends.
    else if (at.Consumed + length > at.Count)
        DiagnosticError(
            "Header metadata item at 0x%s ends 0x%s bytes past the 0x%s bytes that HeaderByteCount "
            "gives from 0x%s; it is read whole from the file\n",
            HexText64(at.Start + keyAt, 8).c_str(), HexText64(at.Consumed + length - at.Count, 8).c_str(),
            HexText64(at.Count, 8).c_str(), HexText64(at.Start, 8).c_str());
    return true;
}

// Reads a set's value from the cursor into object, which records where its key stood in the file.
void ReadSetValue(MDObject& object, MetadataCursor& at, std::uint64_t keyAt, std::uint64_t length,
                  const PrimerPtr& primer)
{
    object.Location = at.Start + keyAt;
    object.KeyLengthSize = static_cast<std::uint32_t>(at.Consumed - keyAt);
    object.Parent = nullptr;
    object.SourceFile = &at.File;
    object.ReadValue(at.Here(), length, primer);
    at.Skip(length);
}

} // namespace

Partition::Partition(const ULPtr& key)
{
    Object = MDObjectPtr(new MDObject(*key));
}

Partition::~Partition()
{
    UnmatchedRefs.clear();
    TargetsByUUID.clear();
    TopLevelEntries.clear();
    TopLevelObjects.clear();
    Objects.clear();
    HeaderPrimer = nullptr;
}

std::uint64_t Partition::ReadMetadata()
{
    if (!Object)
        return 0;
    const std::uint64_t size = static_cast<std::uint64_t>(Object->GetChildInt64(HeaderByteCount));
    const MXFFilePtr file(Object->SourceFile);
    if (!file)
    {
        if (size != 0)
            DiagnosticError(
                "Call to Partition::ReadMetadata() on a partition that is not read from a file\n");
        return 0;
    }
    file->Seek(Object->AbsoluteLocation() + 16);
    const std::int64_t length = file->ReadBERLength();
    if (length < 0)
        return 0;
    file->Seek(file->Tell() + static_cast<std::uint64_t>(length));
    if (size != 0)
        return ReadMetadata(file, size);
    // Writers that do not know the count when they write the pack leave it 0: a primer pack after the pack
    // shows header metadata all the same. A place there that the file cannot read may hold them: the walk
    // reads it, and the file says why it cannot.
    switch (WhatFollowsPack(*file))
    {
    case AfterPack::PrimerPack:
        DiagnosticError(
            "HeaderByteCount of %s at 0x%s is 0, but header metadata follow it; they are read up to what is "
            "no header metadata\n",
            FullName().c_str(), HexText64(Object->AbsoluteLocation(), 8).c_str());
        break;
    case AfterPack::Unreadable:
        break;
    case AfterPack::Others:
        return 0;
    }
    return ReadMetadata(file, Uncounted);
}

std::uint64_t Partition::ReadMetadata(const MXFFilePtr& file, std::uint64_t size)
{
    ClearMetadata();
    if (size == 0)
        return 0;
    std::uint64_t start = file->Tell();
    if (TooLargeToRead(*file, start, size))
    {
        MetadataRefused = true;
        return 0;
    }
    std::uint64_t fill = 0;
    if (!SkipLeadingFill(file, start, fill))
        return 0;
    MemoryBudget own(MaxHeaderMetadataMemory);
    const MemoryBudget::Scope budget(own);
    bool refused = false;
    const std::uint64_t read = ReadMetadataItems(file, start, size, refused);
    if (refused || budget.Budget().Spent())
    {
        ClearMetadata();
        MetadataRefused = true;
        return 0;
    }
    return fill + read;
}

bool Partition::SkipLeadingFill(const MXFFilePtr& file, std::uint64_t& start, std::uint64_t& fill)
{
    const ULPtr first = file->ReadULKey();
    if (!first)
    {
        DiagnosticDamage("Error reading first KLV after %s at 0x%s in %s\n", FullName().c_str(),
                         HexText64(Object->AbsoluteLocation(), 8).c_str(), Object->SourceName().c_str());
        return false;
    }
    if (first->Matches(KLVFill))
    {
        const std::int64_t length = file->ReadBERLength();
        if (length < 0)
            return false;
        const std::uint64_t end = file->Tell() + static_cast<std::uint64_t>(length);
        fill = end - start;
        start = end;
    }
    file->Seek(start);
    return true;
}

std::uint64_t Partition::ReadMetadataItems(const MXFFilePtr& file, std::uint64_t start, std::uint64_t size,
                                           bool& refused)
{
    MetadataCursor at{*file, start, size, file->BytesLeft(), {}};
    std::map<Identifier<16>, ULPtr> keys;
    while (!MemoryBudget::CurrentSpent())
    {
        const std::uint64_t keyAt = at.Consumed;
        if (keyAt >= at.Count && !ReadsOnPastCount(at, static_cast<bool>(HeaderPrimer)))
            break;
        // Uncounted header metadata that the end of the file ends are cut short.
        if (at.Count == Uncounted && keyAt >= at.Available)
        {
            SayCutShort(at);
            break;
        }
        const ULPtr key = ReadItemKey(at, keys);
        if (!key)
            break;
        // A count that runs into what is never header metadata ends them there.
        if (EndsHeaderMetadata(key->GetValue()))
        {
            if (at.Count != Uncounted)
                DiagnosticError("%s at 0x%s is no header metadata, but stands within the 0x%s bytes that "
                                "HeaderByteCount gives from 0x%s; the header metadata end there\n",
                                key->GetString().c_str(), HexText64(start + keyAt, 8).c_str(),
                                HexText64(size, 8).c_str(), HexText64(start, 8).c_str());
            break;
        }
        at.Skip(16);
        const MDObjectPtr object(new MDObject(key));
        std::uint64_t length = 0;
        if (!ReadItemLength(at, keyAt, length))
            break;
        if (!HeaderPrimer && object->IsKindOf(PrimerKey))
        {
            HeaderPrimer = PrimerPtr(new Primer);
            // The pack is its length, whatever its batch says: bytes that no entry takes (a count short of
            // its entries, a partial entry) are the pack's, not the next item's. Only where they begin with
            // a key (looked for past the pack where fewer bytes are left) has the length run over the items
            // after the pack, which are read as such.
            const std::uint64_t used = HeaderPrimer->ReadPack(at.Here(), length);
            const bool overrun = used < length && at.Hold(at.Consumed + used + SMPTEPrefix.size()) &&
                                 HasSMPTEPrefix(at.Here() + used);
            at.Skip(overrun ? used : length);
        }
        else if (object->IsKindOf(KLVFill))
            at.Skip(length);
        else
        {
            if (length > 0)
                ReadSetValue(*object, at, keyAt, length, HeaderPrimer);
            AddMetadata(object, false);
        }
    }
    refused = at.Refused;
    return at.Consumed;
}

void Partition::ClearMetadata()
{
    MetadataRefused = false;
    HeaderPrimer = nullptr;
    Objects.clear();
    TopLevelObjects.clear();
    TopLevelEntries.clear();
    TargetsByUUID.clear();
    UnmatchedRefs.clear();
    Owners.clear();
}

void Partition::AddMetadata(const MDObjectPtr& object, bool atFront)
{
    Path path;
    Add(object, atFront, path);
}

void Partition::AddStrongRefTargets(const MDObjectPtr& object, bool atFront)
{
    // The set the object lies in owns what is added.
    Path path{RootOf(object.GetPtr())};
    AddTargetsInside(object, atFront, path);
}

void Partition::Add(const MDObjectPtr& object, bool atFront, Path& path)
{
    // Objects already on the way down are not added again: links that a caller made before adding could
    // otherwise lead round a loop for ever.
    if (std::find(path.begin(), path.end(), object.GetPtr()) != path.end())
        return;
    path.push_back(object.GetPtr());
    // Its entries in Objects, TopLevelObjects and the index of the latter.
    MemoryBudget::TakeFromCurrent(3 * NodeCost);
    if (!atFront)
        Objects.push_back(object);
    bool owned = false;
    for (const MDObject::Child& entry : *object)
    {
        const MDObjectPtr& child = entry.second;
        if (!child)
            continue;
        const int kind = child->RefKind();
        if (kind == RefKinds::Target)
        {
            const MDObject* holder = child->ValueHolder;
            const std::uint64_t size = holder ? holder->Value.Size() : 0;
            if (size != 16)
            {
                DiagnosticError(
                    "Metadata Object \"%s/%s\" should be a reference target (a UUID), but has size %d\n",
                    object->Name.c_str(), child->Name.c_str(), SizeForMessage(size));
                continue;
            }
            const Identifier<16> id = UUIDOf(*child);
            if (TargetsByUUID.emplace(id, object).second)
                MemoryBudget::TakeFromCurrent(NodeCost + sizeof(id));
            const auto [first, last] = UnmatchedRefs.equal_range(id);
            for (auto waiting = first; waiting != last;)
            {
                const MDObjectPtr source = waiting->second;
                waiting = UnmatchedRefs.erase(waiting);
                if (source->GetReferencedObject())
                    DiagnosticError("Internal error - %s at 0x%s in UnmatchedRefs but already linked!\n",
                                    source->FullName().c_str(),
                                    HexText64(source->AbsoluteLocation(), 8).c_str());
                if (Link(source, object) && source->RefKind() == RefKinds::Strong)
                    owned = true;
            }
        }
        else if (kind == RefKinds::Strong)
        {
            if (const MDObjectPtr target(child->GetReferencedObject()); target)
                AddOwned(target, atFront, path);
            else
                for (const MDObject::Child& element : *child)
                    if (const MDObjectPtr owned(element.second ? element.second->GetReferencedObject()
                                                               : MDObjectParent());
                        owned)
                        AddOwned(owned, atFront, path);
        }
        else if (!child->empty())
            AddTargetsInside(child, atFront, path);
    }
    if (atFront)
        Objects.push_front(object);
    if (!owned)
        PutTopLevel(object, atFront);
    LinkChildReferences(object);
    path.pop_back();
}

// Strong links that a caller made before adding; the set being added owns the target.
void Partition::AddOwned(const MDObjectPtr& target, bool atFront, Path& path)
{
    Own(path.back(), RootOf(target.GetPtr()));
    Add(target, atFront, path);
    RemoveTopLevel(target.GetPtr());
}

void Partition::AddTargetsInside(const MDObjectPtr& object, bool atFront, Path& path)
{
    for (const MDObject::Child& entry : *object)
    {
        const MDObjectPtr& child = entry.second;
        if (!child)
            continue;
        const MDObjectPtr target(child->RefKind() == RefKinds::Strong ? child->GetReferencedObject()
                                                                      : MDObjectParent());
        if (target)
            AddOwned(target, atFront, path);
        else if (!child->empty())
            AddTargetsInside(child, atFront, path);
    }
}

void Partition::LinkChildReferences(const MDObjectPtr& object)
{
    for (const MDObject::Child& entry : *object)
    {
        const MDObjectPtr& child = entry.second;
        if (!child || child->GetReferencedObject())
            continue;
        const int kind = child->RefKind();
        if (!RefKinds::IsSource(kind))
            continue;
        if (!child->ValueHolder)
        {
            if (kind != RefKinds::Global)
                DiagnosticError(
                    "Metadata Object \"%s/%s\" should be a reference source (a UUID), but has no valid "
                    "value\n",
                    object->Name.c_str(), child->Name.c_str());
            continue;
        }
        const std::uint64_t size = child->ValueHolder->Value.Size();
        if (size == 0)
        {
            if (!child->empty())
                LinkChildReferences(child);
            continue;
        }
        if (size != 16)
        {
            DiagnosticError(
                kind == RefKinds::Global
                    ? "Metadata Object \"%s/%s\" should be a global reference (a UL or UUID), but "
                      "has size %d\n"
                    : "Metadata Object \"%s/%s\" should be a reference source (a UUID), but has "
                      "size %d\n",
                object->Name.c_str(), child->Name.c_str(), SizeForMessage(size));
            continue;
        }
        const Identifier<16> id = UUIDOf(*child);
        const auto target = TargetsByUUID.find(id);
        if (target == TargetsByUUID.end())
        {
            UnmatchedRefs.emplace(id, child);
            MemoryBudget::TakeFromCurrent(NodeCost + sizeof(id));
        }
        else if (Link(child, target->second) && kind == RefKinds::Strong)
            RemoveTopLevel(target->second.GetPtr());
    }
}

bool Partition::Link(const MDObjectPtr& source, const MDObjectPtr& target)
{
    // A strong reference owns its target. A second owner, or a link to a set that already owns the
    // reference's set, directly or through its own strong references, would make a loop that keeps itself
    // alive and that every walk down the tree would follow for ever; such a reference is reported and stays
    // unlinked.
    if (source->RefKind() == RefKinds::Strong)
    {
        const MDObject* owner = RootOf(source.GetPtr());
        const MDObject* owned = RootOf(target.GetPtr());
        const char* refused = Owners[owned].Owned              ? "another strong reference already owns it"
                              : TreeOf(owner) == TreeOf(owned) ? "would make a reference loop"
                                                               : nullptr;
        if (refused)
        {
            DiagnosticError("Strong reference %s at 0x%s to %s %s; left unlinked\n",
                            source->FullName().c_str(), HexText64(source->AbsoluteLocation(), 8).c_str(),
                            target->FullName().c_str(), refused);
            return false;
        }
        Own(owner, owned);
    }
    source->SetReferencedObject(target);
    return true;
}

const MDObject* Partition::TreeOf(const MDObject* set)
{
    for (;;)
    {
        Ownership& node = Owners[set];
        if (!node.Up)
            return set;
        if (const MDObject* above = Owners[node.Up].Up)
            node.Up = above;
        set = node.Up;
    }
}

void Partition::Own(const MDObject* owner, const MDObject* target)
{
    Owners[target].Owned = true;
    const MDObject* a = TreeOf(owner);
    const MDObject* b = TreeOf(target);
    if (a == b)
        return;
    Ownership& first = Owners[a];
    Ownership& second = Owners[b];
    Ownership& larger = first.Size >= second.Size ? first : second;
    Ownership& smaller = first.Size >= second.Size ? second : first;
    smaller.Up = &larger == &first ? a : b;
    larger.Size += smaller.Size;
}

void Partition::PutTopLevel(const MDObjectPtr& object, bool atFront)
{
    const auto entry = atFront ? TopLevelObjects.insert(TopLevelObjects.begin(), object)
                               : TopLevelObjects.insert(TopLevelObjects.end(), object);
    TopLevelEntries.emplace(object.GetPtr(), entry);
}

void Partition::RemoveTopLevel(const MDObject* object)
{
    const auto [first, last] = TopLevelEntries.equal_range(object);
    for (auto entry = first; entry != last; ++entry)
        TopLevelObjects.erase(entry->second);
    TopLevelEntries.erase(first, last);
}

} // namespace mxf
