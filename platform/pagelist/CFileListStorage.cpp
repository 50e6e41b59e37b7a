// How a catalogue list is kept in the host database: one row per page, keyed by the catalogue's key and
// the page number; page 0 is a plain page holding the user header.
#include "pagelist/CFileListInternal.h"

#include "pagelist/CFileListPageStore.h"
#include "pagelist/ListErrors.h"
#include "vnservice/CDatabase.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr const char* Schema = "CREATE TABLE IF NOT EXISTS catalogue_pages("
                               "catalogue TEXT NOT NULL, page INTEGER NOT NULL, kind INTEGER NOT NULL, "
                               "data BLOB NOT NULL, PRIMARY KEY(catalogue, page))";
} // namespace

// Creates the page table when it is missing. Every entry point below runs this before preparing
// its own statement, because preparing a statement against a table that does not exist fails.
CStatus CFileListInternal::Prepare(CDatabase& db)
{
    return db.Execute(Schema);
}

// Reports a catalogue as present only when its page 0 row exists. A prepare or step failure gives
// ERROR_READ_FAULT, with `exists` left false.
std::uint32_t CFileListInternal::Exists(CDatabase& db, const std::string& key, bool& exists)
{
    CSingleLock dbLock(db.Lock(), true);
    exists = false;
    CDatabase::CStatement query;
    if (Prepare(db).Failed() ||
        db.Prepare("SELECT 1 FROM catalogue_pages WHERE catalogue = ? AND page = 0", query).Failed())
        return ERROR_READ_FAULT;
    query.Bind(1, key);
    exists = query.Step();
    return query.LastStatus().Failed() ? ERROR_READ_FAULT : ERROR_SUCCESS;
}

// Deletes every row of the key, and a key with no rows still succeeds. Commit calls this inside
// its transaction so that stored pages beyond the list's current count go away.
std::uint32_t CFileListInternal::Drop(CDatabase& db, const std::string& key)
{
    CSingleLock dbLock(db.Lock(), true);
    CDatabase::CStatement remove;
    if (Prepare(db).Failed() ||
        db.Prepare("DELETE FROM catalogue_pages WHERE catalogue = ?", remove).Failed())
        return ERROR_WRITE_FAULT;
    remove.Bind(1, key);
    remove.Step();
    return remove.LastStatus().Failed() ? ERROR_WRITE_FAULT : ERROR_SUCCESS;
}

// Loads only the header page. If no row is found and `create` is false, it returns success with
// Opened still false, so the caller must check Opened. Database and Key are set either way.
std::uint32_t CFileListInternal::Open(CDatabase& db, const std::string& key, bool create)
{
    {
        CSingleLock dbLock(db.Lock(), true);
        CSingleLock lock(&ListLock, true);
        if (Opened)
            return ERROR_ALREADY_EXISTS;
        if (Prepare(db).Failed())
            return ERROR_READ_FAULT;
        bool found = false;
        if (std::uint32_t error = LoadPages(db, key, true, found))
        {
            // Drops any page that LoadPages added before it failed.
            Reset();
            return error;
        }
        Database = &db;
        Key = key;
        if (found)
        {
            Opened = true;
            return ERROR_SUCCESS;
        }
        if (!create)
            return ERROR_SUCCESS;
        // A new catalogue holds just the plain header page, sized to UserHeaderSize and dirty.
        // RecordsRead is set because it has no records to read, and Commit stores only lists whose
        // records were read.
        AddPage(std::make_shared<CFileListPageStore>(0, CPageKind::Plain));
        Header().Bytes.resize(UserHeaderSize);
        Header().Dirty = true;
        Opened = true;
        RecordsRead = true;
    }
    // A new catalogue exists from the moment it is opened.
    if (std::uint32_t error = Commit())
    {
        // If the first store fails, the open is undone, so no half-made catalogue stays open.
        Reset();
        return error;
    }
    return ERROR_SUCCESS;
}

// Checks state under the list lock, then releases it and takes the database lock before the list
// lock, the same order Open and Commit use. It then checks again, because another thread may have
// read or closed the list in the gap. A failure is kept in ReadFailure so that queries begun later
// return it.
std::uint32_t CFileListInternal::ReadRecords()
{
    CDatabase* database = nullptr;
    {
        CSingleLock lock(&ListLock, true);
        if (!Opened)
            return ERROR_INVALID_HANDLE;
        if (RecordsRead)
            return ERROR_SUCCESS;
        // In a query, which holds the list's lock: reading now would take the database's lock after it,
        // and read every page again on each call. The query fails as its beginning did.
        if (QueryDepth > 0)
            return ReadFailure;
        database = Database;
    }
    CSingleLock dbLock(database->Lock(), true);
    CSingleLock lock(&ListLock, true);
    if (!Opened)
        return ERROR_INVALID_HANDLE;
    if (RecordsRead)
        return ERROR_SUCCESS;
    // The header again with the pages, in one statement: what one state of the database holds. Nothing
    // of the list has changed since its header was read; a change reads the records first.
    std::shared_ptr<CFileListPageStore> header = Pages.front();
    Pages.clear();
    PageBytes.clear();
    bool found = false;
    std::uint32_t error = LoadPages(*database, Key, false, found);
    // Rows that have vanished since the open make the read fail, not an empty list.
    if (error == ERROR_SUCCESS && !found)
        error = ERROR_FILE_NOT_FOUND;
    if (error == ERROR_SUCCESS)
        error = Replay();
    if (error != ERROR_SUCCESS)
    {
        // RecordsRead stays false, so a later call outside a query tries the read again.
        ForgetRecords();
        Pages.assign(1, header);
        PageBytes.assign(1, header->Bytes.data());
        ReadFailure = error;
        return error;
    }
    RecordsRead = true;
    return ERROR_SUCCESS;
}

// Throws any read failure except ERROR_INVALID_HANDLE, which means the list is not open and is
// passed over.
void CFileListInternal::NeedRecords()
{
    if (std::uint32_t error = ReadRecords(); error != ERROR_SUCCESS && error != ERROR_INVALID_HANDLE)
        ThrowWin32Error(error);
}

// Appends the key's rows to Pages. Each row's number must equal the count of pages already held.
// For example, rows 0, 1, 3 fail at the third row, since 3 is not 2. The first page must be Plain
// and exactly UserHeaderSize bytes, later pages must be Object, and no page may exceed Capacity.
std::uint32_t CFileListInternal::LoadPages(CDatabase& db, const std::string& key, bool headerOnly,
                                           bool& found)
{
    CDatabase::CStatement query;
    // The header is the first page, page 0 of a catalogue that is whole.
    const std::string select =
        "SELECT page, kind, data FROM catalogue_pages WHERE catalogue = ? ORDER BY page";
    // With LIMIT 1 only the lowest-numbered row is read, and the checks below require it to be
    // page 0.
    if (db.Prepare(headerOnly ? select + " LIMIT 1" : select, query).Failed())
        return ERROR_READ_FAULT;
    query.Bind(1, key);
    while (query.Step())
    {
        std::size_t size = 0;
        const unsigned char* data = query.ColumnBlob(2, size);
        std::int64_t number = query.ColumnInt(0);
        std::int64_t kind = query.ColumnInt(1);
        bool header = Pages.empty();
        if (number != static_cast<std::int64_t>(Pages.size()) || size > CFileListPageStore::Capacity ||
            kind != static_cast<std::int64_t>(header ? CPageKind::Plain : CPageKind::Object) ||
            (header && size != UserHeaderSize))
            return ERROR_FILE_CORRUPT;
        auto page = std::make_shared<CFileListPageStore>(static_cast<std::uint32_t>(number),
                                                         static_cast<CPageKind>(kind));
        page->Bytes.resize(size);
        // A zero-length blob may come back as a null pointer, so the copy is skipped for it.
        if (size > 0)
            std::memcpy(page->Bytes.data(), data, size);
        AddPage(std::move(page));
    }
    if (query.LastStatus().Failed())
        return ERROR_READ_FAULT;
    found = !Pages.empty();
    return ERROR_SUCCESS;
}

// Walks the entries of every object page from page 1 onward. For each entry it records its start
// offset and inserts its position into each index its type's prototype accepts. A thrown error
// code or an allocation failure becomes the return value.
std::uint32_t CFileListInternal::Replay()
{
    try
    {
        for (std::size_t p = 1; p < Pages.size(); ++p)
        {
            CFileListPageStore& page = *Pages[p];
            for (std::size_t position = 0; position < page.Bytes.size();)
            {
                const unsigned char* entry = page.Bytes.data() + position;
                // The fixed header is checked first, so that reading the entry's full size never
                // reads past the page.
                if (page.Bytes.size() - position < PageEntry::HeaderBytes ||
                    page.Bytes.size() - position < PageEntry::Size(entry))
                    return ERROR_FILE_CORRUPT;
                const CFileListFile& prototype = Prototype(PageEntry::Type(entry));
                // The payload must be exactly the data size of its type's prototype.
                if (prototype.GetDataSize() != PageEntry::PayloadSize(entry))
                    return ERROR_FILE_CORRUPT;
                page.Starts.push_back(static_cast<std::uint32_t>(position));
                CFileListOffset at{page.Number, static_cast<std::uint32_t>(position)};
                for (int i = 0; i < IndexCount; ++i)
                    if (prototype.QueryInsert(i))
                        InsertIntoIndex(i, at);
                position += PageEntry::Size(entry);
            }
            // An object page with no entries counts as corrupt.
            if (page.Starts.empty())
                return ERROR_FILE_CORRUPT;
        }
    }
    catch (std::uint32_t error)
    {
        return error;
    }
    catch (const std::bad_alloc&)
    {
        return ERROR_NOT_ENOUGH_MEMORY;
    }
    return ERROR_SUCCESS;
}

// Returns true when Commit must do nothing now: the list is closed, or an append or query is
// running. In the second case CommitPending records that a store is owed.
bool CFileListInternal::CommitWaits()
{
    if (!Opened)
        return true;
    if (AppendDepth > 0 || QueryDepth > 0)
    {
        CommitPending = true;
        return true;
    }
    return false;
}

// Uses the same two-step locking as ReadRecords. Only dirty pages are written, all in one
// transaction. On failure it rolls back and leaves the dirty flags set, so a later Commit writes
// the same pages again.
std::uint32_t CFileListInternal::Commit()
{
    CDatabase* database = nullptr;
    {
        CSingleLock lock(&ListLock, true);
        // Records not read are not changed: what is stored is the catalogue as it is.
        if (CommitWaits() || !RecordsRead)
            return ERROR_SUCCESS;
        database = Database;
    }
    CDatabase& db = *database;
    CSingleLock dbLock(db.Lock(), true);
    CSingleLock lock(&ListLock, true);
    // Checked again because an append or query may have begun while no lock was held.
    if (CommitWaits())
        return ERROR_SUCCESS;
    if (std::none_of(Pages.begin(), Pages.end(), [](const auto& page) { return page->Dirty; }))
        return ERROR_SUCCESS;
    if (db.Begin().Failed())
        return ERROR_WRITE_FAULT;
    // Deleting first removes the rows of pages the list no longer has before the current pages are
    // written.
    std::uint32_t error = ReplaceStored ? Drop(db, Key) : ERROR_SUCCESS;
    if (error == ERROR_SUCCESS)
        error = WritePages();
    if (error == ERROR_SUCCESS && db.Commit().Failed())
        error = ERROR_WRITE_FAULT;
    if (error != ERROR_SUCCESS)
    {
        db.Rollback();
        return error;
    }
    for (auto& page : Pages)
        page->Dirty = false;
    CommitPending = false;
    ReplaceStored = false;
    return ERROR_SUCCESS;
}

// Makes the next Commit delete every stored row of the key and write every page. When the records
// were never read it does nothing, since Commit would store nothing then anyway.
void CFileListInternal::MarkUnstored()
{
    CSingleLock lock(&ListLock, true);
    if (!Opened || !RecordsRead)
        return;
    for (auto& page : Pages)
        page->Dirty = true;
    ReplaceStored = true;
}

// Drops the in-memory list without storing it. This is refused while an append or query uses it.
std::uint32_t CFileListInternal::Discard()
{
    CSingleLock lock(&ListLock, true);
    if (AppendDepth > 0 || QueryDepth > 0)
        return ERROR_ACCESS_DENIED;
    Reset();
    return ERROR_SUCCESS;
}

// Expects Commit's open transaction and a set Database. One statement is reused, with Reset
// clearing the previous page's bindings. BindBlobInPlace does not copy, so each page's bytes must
// stay unchanged until its Step.
std::uint32_t CFileListInternal::WritePages()
{
    CDatabase::CStatement write;
    if (Database
            ->Prepare(
                "INSERT OR REPLACE INTO catalogue_pages(catalogue, page, kind, data) VALUES(?, ?, ?, ?)",
                write)
            .Failed())
        return ERROR_WRITE_FAULT;
    for (auto& page : Pages)
    {
        if (!page->Dirty)
            continue;
        write.Reset();
        write.Bind(1, Key)
            .Bind(2, static_cast<std::int64_t>(page->Number))
            .Bind(3, static_cast<std::int64_t>(page->Kind))
            .BindBlobInPlace(4, page->Bytes.data(), page->Bytes.size());
        write.Step();
        if (write.LastStatus().Failed())
            return ERROR_WRITE_FAULT;
        // The store of a large catalogue takes seconds: the commands that wait see it at work.
        Database->NoteProgress();
    }
    return ERROR_SUCCESS;
}

// Stores and then resets the list. If the store fails, the list stays open with its dirty pages,
// so Close can be called again.
std::uint32_t CFileListInternal::Close()
{
    {
        CSingleLock lock(&ListLock, true);
        if (AppendDepth > 0 || QueryDepth > 0)
            return ERROR_ACCESS_DENIED;
    }
    if (std::uint32_t error = Commit())
        return error;
    CSingleLock lock(&ListLock, true);
    Reset();
    return ERROR_SUCCESS;
}
