/*
 * Keeps the registry of volumes in a table of the home database, each call holding the database's
 * lock while it runs. Prepare creates the table and adds the two catalogue columns to a table that
 * lacks them, so it comes before the other calls, whose statements name those columns. Record
 * writes a volume's identity, type, label and image after Find shows the stored row differs.
 * RecordCatalogue sets only the catalogue columns of a row already there. All and Find both go
 * through Select, which turns each row back into a CKnownVolume.
 */
#include "CVolumeRegistry.h"

#include "vnservice/CDatabase.h"
#include "vnservice/ErrorGenerators.h"
#include "vnservice/HostErrors.h"
#include "win/CriticalSection.h"

#include <cstdio>

CStatus CVolumeRegistry::Prepare()
{
    CSingleLock lock(Database.Lock(), true);
    CStatus status =
        Database.Execute("CREATE TABLE IF NOT EXISTS volumes (identity TEXT PRIMARY KEY, type TEXT NOT NULL, "
                         "label TEXT NOT NULL, image TEXT NOT NULL)");
    CDatabase::CStatement statement;
    if (status.IsSuccess())
        status = Database.Prepare("SELECT 1 FROM pragma_table_info('volumes') WHERE name = 'catalogue_tape'",
                                  statement);
    if (status.Failed() || statement.Step() || statement.LastStatus().Failed())
        return status.Failed() ? status : statement.LastStatus();
    status = Database.Execute("ALTER TABLE volumes ADD COLUMN catalogue_tape TEXT NOT NULL DEFAULT ''");
    if (status.IsSuccess())
        status = Database.Execute("ALTER TABLE volumes ADD COLUMN catalogue_image TEXT NOT NULL DEFAULT ''");
    return status;
}

CStatus CVolumeRegistry::Record(const CKnownVolume& volume)
{
    CSingleLock lock(Database.Lock(), true);
    // A volume mounted again as it was recorded writes nothing: a listing of a scanned tape does not wait
    // for a command that holds the write lock.
    CKnownVolume known;
    bool found = false;
    CStatus status = Find(volume.ID, known, found);
    if (status.Failed() || (found && known.Type == volume.Type && known.Image == volume.Image &&
                            (volume.Label.empty() || known.Label == volume.Label)))
        return status;
    CDatabase::CStatement statement;
    // The catalogue columns are not in the SET, so an existing row keeps them. A new row gets the
    // empty defaults that Prepare gave them.
    status =
        Database.Prepare("INSERT INTO volumes (identity, type, label, image) VALUES (?1, ?2, ?3, ?4) ON "
                         "CONFLICT (identity) DO "
                         "UPDATE SET type = excluded.type, image = excluded.image, "
                         "label = CASE WHEN excluded.label = '' THEN volumes.label ELSE excluded.label END",
                         statement);
    if (status.Failed())
        return status;
    statement.Bind(1, volume.ID.ToString()).Bind(2, volume.Type).Bind(3, volume.Label).Bind(4, volume.Image);
    statement.Step();
    return statement.LastStatus();
}

CStatus CVolumeRegistry::RecordCatalogue(const CVolumeID& id, const std::string& tape,
                                         const std::string& image)
{
    CSingleLock lock(Database.Lock(), true);
    CDatabase::CStatement statement;
    // An identity with no row updates nothing, so Record must have written the volume first.
    CStatus status = Database.Prepare(
        "UPDATE volumes SET catalogue_tape = ?2, catalogue_image = ?3 WHERE identity = ?1", statement);
    if (status.Failed())
        return status;
    statement.Bind(1, id.ToString()).Bind(2, tape).Bind(3, image);
    statement.Step();
    return statement.LastStatus();
}

CStatus CVolumeRegistry::All(std::vector<CKnownVolume>& volumes) const
{
    return Select("", "", volumes);
}

CStatus CVolumeRegistry::Find(const CVolumeID& id, CKnownVolume& volume, bool& found) const
{
    std::vector<CKnownVolume> volumes;
    // Identity is the primary key, so at most one row comes back.
    CStatus status = Select("WHERE identity = ?1", id.ToString(), volumes);
    found = !volumes.empty();
    if (found)
        volume = volumes.front();
    return status;
}

CStatus CVolumeRegistry::Select(const std::string& where, const std::string& identity,
                                std::vector<CKnownVolume>& volumes) const
{
    CSingleLock lock(Database.Lock(), true);
    volumes.clear();
    CDatabase::CStatement statement;
    CStatus status = Database.Prepare("SELECT identity, type, label, image, catalogue_tape, catalogue_image "
                                      "FROM volumes " +
                                          where + " ORDER BY identity",
                                      statement);
    // All passes an empty identity and an empty WHERE, so nothing is bound.
    if (status.IsSuccess() && !identity.empty())
        statement.Bind(1, identity);
    while (status.IsSuccess() && statement.Step())
    {
        CKnownVolume volume;
        std::string identity = statement.ColumnText(0);
        // One identity text that does not parse ends the whole select. Rows read before it stay in
        // `volumes`.
        status = CVolumeID::FromString(WidenAscii(identity), volume.ID);
        if (status.Failed())
            return CErrorGenMessage("VolumeRegistry", __LINE__, HostErrorDatabase,
                                    {"the volume registry holds the identity \"" + identity + "\""});
        volume.Type = statement.ColumnText(1);
        volume.Label = statement.ColumnText(2);
        volume.Image = statement.ColumnText(3);
        volume.CatalogueTape = statement.ColumnText(4);
        volume.CatalogueImage = statement.ColumnText(5);
        volumes.push_back(std::move(volume));
    }
    // Step returns false both at the end of the rows and on an error; LastStatus tells which.
    return status.Failed() ? status : statement.LastStatus();
}

std::string CVolumeRegistry::PrintableLabel(const unsigned char* label, std::size_t size)
{
    // Only trailing zeros are dropped; a zero inside the label is escaped. The bytes 'A', '\\',
    // 0x01, 0, 0 give A\x5C\x01.
    while (size > 0 && label[size - 1] == 0)
        --size;
    std::string text;
    for (std::size_t i = 0; i < size; ++i)
    {
        unsigned char byte = label[i];
        if (byte >= 0x20 && byte < 0x7F && byte != '\\')
            text += static_cast<char>(byte);
        else
        {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
            text += escaped;
        }
    }
    return text;
}
