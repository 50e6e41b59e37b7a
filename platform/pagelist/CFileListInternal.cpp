/*
 * Carries out the paged list's work in memory. Page 0 holds the user header and records start on
 * page 1, so an offset on page 0 names no record. An append stores the record's entry at the end
 * of the last page and enters its offset into each index that takes it, under a mark that lets a
 * failing PostInsert undo pages, indexes and header together. Searches keep each index's recent
 * keys and landings, and the latest landing and last insertion serve as hints for the next insert.
 * Calls that need the records read them before taking the list's lock, and commits run after
 * releasing it, so the database's lock is always taken first.
 */
#include "pagelist/CFileListInternal.h"

#include "pagelist/CFileListPageStore.h"
#include "pagelist/CFileListPlainRecord.h"
#include "pagelist/ListErrors.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <new>

// Paths are copied as raw char16_t units, so the bytes on the page are little-endian only on a
// little-endian host.
static_assert(std::endian::native == std::endian::little, "page entries are stored little-endian");

// Each index receives PageBytes by reference so that it can compare entries in place; all cursors
// start at the index's end.
CFileListInternal::CFileListInternal(int indexCount, ObjectFactory factory, CFileListOrdering ordering)
    : IndexCount(indexCount), Factory(factory), Ordering(ordering)
{
    for (int i = 0; i < IndexCount; ++i)
    {
        Indexes.push_back(std::make_unique<CFileListIndex>(PageBytes, Ordering, i));
        LastInserted.push_back(Indexes.back()->End());
        LastFound.emplace_back();
        for (CFoundKey& found : LastFound.back())
            found.Landing = Indexes.back()->End();
        LatestFound.push_back(Indexes.back()->End());
    }
}

// Commit's status is dropped here, because a destructor has nowhere to report it.
CFileListInternal::~CFileListInternal()
{
    if (Opened)
        Commit();
}

bool CFileListInternal::IsOpen() const
{
    return Opened;
}

// Unlike ForgetRecords, this also drops the header page, which leaves Pages empty; Header() must
// not be called until a page 0 is added again.
void CFileListInternal::Reset()
{
    Opened = false;
    RecordsRead = false;
    Database = nullptr;
    Pages.clear();
    PageBytes.clear();
    ForgetRecords();
    ReadFailure = ERROR_SUCCESS;
    CommitPending = false;
    ReplaceStored = false;
}

// Page 0 survives the trim, so the header stays readable. Cursors are reset because they may name
// records that are gone.
void CFileListInternal::ForgetRecords()
{
    if (Pages.size() > 1)
    {
        Pages.resize(1);
        PageBytes.resize(1);
    }
    for (int i = 0; i < IndexCount; ++i)
    {
        Indexes[i]->Clear();
        LastInserted[i] = Indexes[i]->End();
        for (CFoundKey& found : LastFound[i])
            found.Landing = Indexes[i]->End();
        LatestFound[i] = Indexes[i]->End();
    }
    AppendedRecords.clear();
}

CFileListPageStore& CFileListInternal::Header() const
{
    return *Pages.front();
}

std::uint32_t CFileListInternal::CheckHeaderRead(std::size_t size)
{
    if (!Opened)
        return ERROR_INVALID_HANDLE;
    if (size != UserHeaderSize)
        return ERROR_INVALID_PARAMETER;
    // The seam counts down through the old value. With skip 2 the reads see 2 and 1 and succeed,
    // the third sees 0 and fails, and the count then rests at -1, which turns the seam off.
    if (HeaderReadFault >= 0 && HeaderReadFault-- == 0)
        return ERROR_READ_FAULT;
    return ERROR_SUCCESS;
}

std::uint32_t CFileListInternal::GetUserHeader(void* buffer, std::size_t size)
{
    CSingleLock lock(&ListLock, true);
    if (std::uint32_t error = CheckHeaderRead(size))
        return error;
    std::memcpy(buffer, Header().Bytes.data(), UserHeaderSize);
    return ERROR_SUCCESS;
}

std::uint32_t CFileListInternal::SetUserHeader(const void* buffer, std::size_t size)
{
    // The header is stored with the pages it counts.
    if (std::uint32_t error = ReadRecords())
        return error;
    // The open state and size are checked again under the lock, because ReadRecords ran without it
    // and the list may have been closed since.
    CSingleLock lock(&ListLock, true);
    if (!Opened)
        return ERROR_INVALID_HANDLE;
    if (size != UserHeaderSize)
        return ERROR_INVALID_PARAMETER;
    // HeaderForChange returns the base of the header, not the byte at the offset; it is offset 0
    // here.
    std::memcpy(HeaderForChange(0, UserHeaderSize), buffer, UserHeaderSize);
    return ERROR_SUCCESS;
}

void CFileListInternal::KeepHeaderForUndo(std::size_t offset, std::size_t size)
{
    // Outside an append there is no mark to roll back to, so nothing is kept.
    if (AppendDepth == 0)
        return;
    const unsigned char* bytes = Header().Bytes.data() + offset;
    HeaderChanges.push_back({offset, size});
    // HeaderBefore works as a stack: each change's old bytes follow those of the changes before
    // it, and RollBack takes them from the end.
    HeaderBefore.insert(HeaderBefore.end(), bytes, bytes + size);
}

unsigned char* CFileListInternal::HeaderForChange(std::size_t offset, std::size_t size)
{
    KeepHeaderForUndo(offset, size);
    Header().Dirty = true;
    return Header().Bytes.data();
}

CFileListFile& CFileListInternal::Prototype(std::uint8_t type)
{
    std::unique_ptr<CFileListFile>& object = Prototypes[type];
    if (!object)
    {
        // The factory throws ERROR_FILE_CORRUPT for an unknown type byte; that escapes to the
        // caller, and Append turns it into ERROR_INVALID_PARAMETER.
        object.reset(Factory(type));
        if (!object)
            ThrowWin32Error(ERROR_NOT_ENOUGH_MEMORY);
    }
    return *object;
}

void CFileListInternal::AddPage(std::shared_ptr<CFileListPageStore> page)
{
    // Should the second fail, the append rolls both back to its mark, or the failed open resets both.
    Pages.push_back(std::move(page));
    // PageBytes[n] mirrors Pages[n], so that both vectors stay the same length.
    PageBytes.push_back(Pages.back()->Bytes.data());
}

CFileListOffset CFileListInternal::StoreEntry(const CFileListFile& record)
{
    const WString& path = record.GetPath();
    std::size_t payload = record.GetDataSize();
    std::size_t size = PageEntry::SizeFor(path.size(), payload);
    // The first record never shares page 0 with the header, and an entry that would push a page
    // past Capacity opens a new page, numbered by its place in Pages.
    if (Pages.size() == 1 || Pages.back()->Bytes.size() + size > CFileListPageStore::Capacity)
        AddPage(std::make_shared<CFileListPageStore>(static_cast<std::uint32_t>(Pages.size()),
                                                     CPageKind::Object));
    CFileListPageStore& page = *Pages.back();
    auto position = static_cast<std::uint32_t>(page.Bytes.size());
    page.Bytes.resize(position + size);
    unsigned char* entry = page.Bytes.data() + position;
    entry[0] = record.GetObjectType(true);
    // Only one byte is given to the payload's length; EntryFits has bounded it by MaxPayload
    // before this point.
    entry[1] = static_cast<unsigned char>(payload);
    entry[2] = static_cast<unsigned char>(path.size());
    // The path's length in UTF-16 units, low byte first. A path of 300 units stores 44 and 1,
    // because 300 = 1 × 256 + 44.
    entry[3] = static_cast<unsigned char>(path.size() >> 8);
    std::memcpy(entry + PageEntry::HeaderBytes, path.data(), 2 * path.size());
    std::memcpy(entry + PageEntry::HeaderBytes + 2 * path.size(), record.GetData(), payload);
    page.Starts.push_back(position);
    page.Dirty = true;
    // The page number and byte position are what the indexes hold and what an iterator's
    // CheckOffset returns.
    return {page.Number, position};
}

void CFileListInternal::InsertIntoIndex(int index, const CFileListOffset& at)
{
    // Records that come in order, as replays of index 0 and runs of one file's records do, land right
    // after the last one without a search; a record whose key was just searched for, where that landed.
    LastInserted[index] = Indexes[index]->Insert(at, LastInserted[index], LatestFound[index]);
    // Only appends are logged, so that RollBack can erase their index entries; records replayed
    // from storage are not.
    if (AppendDepth > 0)
        AppendedRecords.emplace_back(index, at);
}

CFileListInternal::CMark CFileListInternal::MakeMark() const
{
    return {Pages.size(), Pages.back()->Bytes.size(), Pages.back()->Starts.size(), AppendedRecords.size(),
            HeaderChanges.size()};
}

void CFileListInternal::RollBack(const CMark& mark)
{
    // Erases newest first, back to the count taken at the mark; records from an enclosing append
    // stay.
    while (AppendedRecords.size() > mark.IndexedCount)
    {
        auto [index, at] = AppendedRecords.back();
        Indexes[index]->Erase(at);
        AppendedRecords.pop_back();
    }
    // Every cursor is reset, because a remembered landing or last insertion may name a record just
    // erased.
    for (int i = 0; i < IndexCount; ++i)
    {
        LastInserted[i] = Indexes[i]->End();
        for (CFoundKey& found : LastFound[i])
            found.Landing = Indexes[i]->End();
        LatestFound[i] = Indexes[i]->End();
    }
    // The page count and the last page's length are cut back to the mark; any page opened since is
    // dropped.
    Pages.resize(mark.PageCount);
    PageBytes.resize(mark.PageCount);
    Pages.back()->Bytes.resize(mark.LastPageBytes);
    Pages.back()->Starts.resize(mark.LastPageEntries);
    // The header's changes, newest first.
    while (HeaderChanges.size() > mark.HeaderChangeCount)
    {
        const CHeaderChange change = HeaderChanges.back();
        HeaderChanges.pop_back();
        // Undoing newest first means overlapping changes end with the oldest bytes. With changes
        // of 4 and then 8 bytes, the last 8 bytes of HeaderBefore go back first, then the 4 before
        // them.
        std::memcpy(Header().Bytes.data() + change.Offset,
                    HeaderBefore.data() + HeaderBefore.size() - change.Size, change.Size);
        HeaderBefore.resize(HeaderBefore.size() - change.Size);
    }
    // The header is marked dirty even when nothing was restored, so the next commit stores it.
    Header().Dirty = true;
}

bool CFileListInternal::EntryFits(std::size_t pathUnits, std::size_t payload)
{
    // The entry must fit both its length fields and a single page, since entries never span pages.
    return payload <= PageEntry::MaxPayload && pathUnits <= PageEntry::MaxPathUnits &&
           PageEntry::SizeFor(pathUnits, payload) <= CFileListPageStore::Capacity;
}

std::uint32_t CFileListInternal::Append(CFileListFile& record, bool fromUpkeep)
{
    // ReadRecords runs before the list's lock is taken, keeping the database's lock first.
    if (std::uint32_t error = ReadRecords())
        return error;
    std::uint32_t result = ERROR_SUCCESS;
    bool commit = false;
    {
        CSingleLock lock(&ListLock, true);
        if (!Opened)
            return ERROR_INVALID_HANDLE;
        std::uint8_t type = record.GetObjectType(true);
        if (!EntryFits(record.GetPath().size(), record.GetDataSize()))
            return ERROR_INVALID_PARAMETER;
        try
        {
            // The list must be able to rebuild the record from its entry when it is read back.
            if (Prototype(type).GetDataSize() != record.GetDataSize())
                return ERROR_INVALID_PARAMETER;
        }
        catch (std::uint32_t error)
        {
            // An unknown type byte is the caller's bad record, not damage in the stored list.
            return error == ERROR_FILE_CORRUPT ? ERROR_INVALID_PARAMETER : error;
        }

        // Appends made by PostInsert nest inside this one. Each nested append takes its own mark,
        // so its failure undoes only its own work, and the outer append carries on.
        CMark mark = MakeMark();
        ++AppendDepth;
        try
        {
            CFileListOffset at = StoreEntry(record);
            // Into every index first, so that the records the upkeep appends enter each index after this
            // one, in storage order, as a replay enters them.
            for (int i = 0; i < IndexCount; ++i)
                if (record.QueryInsert(i))
                    InsertIntoIndex(i, at);
            if (!fromUpkeep)
                for (int i = 0; i < IndexCount; ++i)
                    if (record.QueryInsert(i))
                        record.PostInsert(*this, at, i);
        }
        catch (std::uint32_t error)
        {
            result = error;
        }
        catch (const std::bad_alloc&)
        {
            result = ERROR_NOT_ENOUGH_MEMORY;
        }
        catch (...)
        {
            // For an exception that is not a Win32 number, the append is undone and the depth
            // restored before the exception is rethrown, so that the list stays usable.
            RollBack(mark);
            --AppendDepth;
            throw;
        }
        if (result != ERROR_SUCCESS)
            RollBack(mark);
        if (--AppendDepth == 0)
        {
            AppendedRecords.clear();
            HeaderChanges.clear();
            HeaderBefore.clear();
            // Only the outermost append clears the undo logs and decides on the deferred commit; a
            // query still open keeps the commit waiting.
            commit = CommitPending && QueryDepth == 0;
        }
    }
    // The commit runs after the lock's scope has ended, because Commit takes the database's lock
    // first.
    if (commit)
        Commit();
    return result;
}

bool CFileListInternal::CFoundKey::Holds(const CFileListFile& key) const
{
    const WString& path = key.GetPath();
    return key.GetObjectType(true) == Type && path.size() == Path.size() &&
           key.GetDataSize() == Payload.size() &&
           std::memcmp(path.data(), Path.data(), path.size() * sizeof(char16_t)) == 0 &&
           std::memcmp(key.GetData(), Payload.data(), Payload.size()) == 0;
}

void CFileListInternal::CFoundKey::Take(const CFileListFile& key)
{
    const auto* payload = static_cast<const unsigned char*>(key.GetData());
    Type = key.GetObjectType(true);
    Path = key.GetPath();
    Payload.assign(payload, payload + key.GetDataSize());
}

CFileListInternal::iterator CFileListInternal::find(const CFileListFile& key, int index)
{
    NeedRecords();
    CSingleLock lock(&ListLock, true);
    if (!IsIndex(index))
        return end(index);
    const CFileListIndex& tree = *Indexes[index];
    auto& remembered = LastFound[index];
    // A remembered search matches only the same type, path and payload, which order the same.
    auto found = std::find_if(remembered.begin(), remembered.end(),
                              [&](const CFoundKey& search) { return search.Holds(key); });
    bool lands = false;
    if (found != remembered.end())
    {
        // A record does not come to precede a key, nor leave the index but when an append is undone,
        // which forgets the searches: the search lands where it did while the record before that one
        // still precedes the key.
        CFileListIndex::CCursor& last = found->Landing;
        if (tree.Refresh(last))
        {
            CFileListIndex::CCursor before = tree.Previous(last);
            // A landing at the index's first record is kept, because Previous stays on the first
            // record.
            lands =
                before.Offset == last.Offset || Ordering.PrecedesKey(tree.EntryAt(before.Offset), key, index);
        }
    }
    else
    {
        // In place of the search used longest ago.
        found = std::min_element(remembered.begin(), remembered.end(),
                                 [](const CFoundKey& a, const CFoundKey& b) { return a.Used < b.Used; });
        // A slot never used has Used 0, so it is filled before any real search is replaced.
        found->Take(key);
    }
    if (!lands)
        found->Landing = tree.LowerBound(key, LastInserted[index]);
    found->Used = ++Searches;
    // The next insert into this index uses this landing as its hint.
    LatestFound[index] = found->Landing;
    return iterator(this, index, found->Landing);
}

CFileListInternal::iterator CFileListInternal::begin(int index)
{
    NeedRecords();
    CSingleLock lock(&ListLock, true);
    if (!IsIndex(index))
        return end(index);
    return iterator(this, index, Indexes[index]->Begin());
}

CFileListInternal::iterator CFileListInternal::end(int index)
{
    NeedRecords();
    CSingleLock lock(&ListLock, true);
    if (!IsIndex(index))
        return end();
    return iterator(this, index, Indexes[index]->End());
}

CFileListInternal::iterator CFileListInternal::begin()
{
    NeedRecords();
    // Storage order starts at page 1, slot 0, past the header page.
    return iterator(this, std::uint32_t{1}, std::uint32_t{0});
}

CFileListInternal::iterator CFileListInternal::end()
{
    NeedRecords();
    CSingleLock lock(&ListLock, true);
    // With the header and two record pages, the end is page 3, slot 0. A list with no pages still
    // gets page 1, so that the end differs from nothing valid.
    auto pages = static_cast<std::uint32_t>(std::max<std::size_t>(Pages.size(), 1));
    return iterator(this, pages, std::uint32_t{0});
}

void CFileListInternal::BeginQuery(int)
{
    // Before the list is locked: reading takes the database's lock, which comes first. A failure is kept
    // for the calls inside the query.
    ReadRecords();
    // The lock stays held until EndQuery; the depth keeps Append and Commit from committing in
    // between.
    ListLock.Lock();
    ++QueryDepth;
}

void CFileListInternal::EndQuery(int)
{
    bool outermost = --QueryDepth == 0;
    ListLock.Unlock();
    // The lock is released before the commit, so the database's lock can be taken first.
    if (outermost)
        Commit();
}

CFileListPage CFileListInternal::GetPage(std::uint32_t number)
{
    NeedRecords();
    CSingleLock lock(&ListLock, true);
    // A number past the last page yields an empty page object rather than a failure.
    if (number >= Pages.size())
        return CFileListPage(*this);
    return CFileListPage(*this, Pages[number]);
}

CFileListFile* CFileListInternal::CreateObject(std::uint8_t type)
{
    return Factory(type);
}

CFileListFile* CFileListInternal::CreatePointer(std::size_t size)
{
    return NewNoThrow<CFileListPlainRecord>(size);
}

CFileListInternal::iterator::iterator(CFileListInternal& list, int index, const CFileListOffset& at)
    : List(&list), Index(index)
{
    list.NeedRecords();
    CSingleLock lock(&list.ListLock, true);
    // The record just entered into the index, as an append's upkeep asks for it, is known to be there.
    if (list.IsIndex(index) && at.Page >= 1 && list.LastInserted[index].Offset == at &&
        list.Indexes[index]->Refresh(list.LastInserted[index]))
    {
        // This fast path skips the search. It applies only when the cursor still refreshes to the
        // record at that offset.
        Cursor = list.LastInserted[index];
        return;
    }
    // The offset must be the start of an entry on a record page; an offset inside an entry, or on
    // the header page, counts as not stored.
    bool stored =
        at.Page >= 1 && at.Page < list.Pages.size() && list.Pages[at.Page]->FindEntry(at.Position) >= 0;
    if (!list.IsIndex(index))
    {
        Index = -1;
        // An offset that is not stored gives the storage-order end, the same value end() builds.
        Page = stored ? at.Page : static_cast<std::uint32_t>(std::max<std::size_t>(list.Pages.size(), 1));
        Slot = stored ? static_cast<std::uint32_t>(list.Pages[at.Page]->FindEntry(at.Position)) : 0;
        return;
    }
    const CFileListIndex& tree = *list.Indexes[index];
    Cursor = stored ? tree.Find(at) : tree.End();
}

bool CFileListInternal::iterator::operator==(const iterator& other) const
{
    if (List != other.List || Index != other.Index)
        return false;
    // A record enters an index once, so its offset names its place there; the end has none.
    return Index < 0 ? Page == other.Page && Slot == other.Slot : Cursor.Offset == other.Cursor.Offset;
}

CFileListInternal::iterator& CFileListInternal::iterator::operator++()
{
    CSingleLock lock(&List->ListLock, true);
    if (Index >= 0)
        Cursor = List->Indexes[Index]->Next(Cursor);
    else if (Page < List->Pages.size() && ++Slot == List->Pages[Page]->Starts.size())
    {
        // After a page's last slot the iterator moves to slot 0 of the next page. Once Page
        // reaches the page count, that is the end, and it stays there.
        ++Page;
        Slot = 0;
    }
    return *this;
}

CFileListInternal::iterator& CFileListInternal::iterator::operator--()
{
    CSingleLock lock(&List->ListLock, true);
    if (Index >= 0)
        Cursor = List->Indexes[Index]->Previous(Cursor);
    else if (Slot > 0)
        --Slot;
    else if (Page > 1 && Page - 1 < List->Pages.size())
    {
        --Page;
        // From the end, for example page 3 of 3, this gives the last slot of page 2. From page 1,
        // slot 0 the iterator stays where it is.
        Slot = static_cast<std::uint32_t>(List->Pages[Page]->Starts.size() - 1);
    }
    return *this;
}

CFileListEntry CFileListInternal::iterator::GetEntry() const
{
    CFileListOffset at = CheckOffset();
    // Page 0 here means the empty offset, which stands for the end.
    if (at.Page == 0)
        ThrowWin32Error(ERROR_FILE_CORRUPT);
    return PageEntry::View(List->PageBytes[at.Page] + at.Position);
}

CFileListOffset CFileListInternal::iterator::CheckOffset() const
{
    CSingleLock lock(&List->ListLock, true);
    if (Index >= 0)
        return Cursor.Offset;
    // At or past the end, the offset returned is empty.
    if (Page >= List->Pages.size())
        return {};
    return {Page, List->Pages[Page]->Starts[Slot]};
}
