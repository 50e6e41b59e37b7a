/*
 * Opens the host's home: it makes the folder, opens the database and, in one Settle pass, prepares
 * the system's tables, the caller's own preparation and the system's identity, then loads the
 * configuration. The identity is a nonzero random number. It is stored in the host table under the
 * key 'system' at the first start and read back at every later one.
 */
#include "vnservice/CSystem.h"

#include "vnservice/CPersistanceEngine.h"
#include "vnservice/ErrorGenerators.h"
#include "vnservice/HostErrors.h"

#include <cstdlib>
#include <filesystem>
#include <random>

std::string CSystem::DefaultHomeFolder()
{
    // An empty REELFS_HOME counts as unset, and without HOME the folder lies under the working
    // directory.
    if (const char* home = std::getenv("REELFS_HOME"); home && *home)
        return home;
    const char* user = std::getenv("HOME");
    return std::string(user && *user ? user : ".") + "/.local/share/reelfs";
}

CStatus CSystem::Open(const std::string& homeFolder, const std::function<CStatus()>& prepareHome)
{
    HomeFolder = homeFolder;
    std::error_code error;
    std::filesystem::create_directories(homeFolder, error);
    if (error)
        return CErrorGenMessage("System", __LINE__, HostErrorDatabase,
                                {"cannot make the home folder " + homeFolder + ": " + error.message()});
    CStatus status = Database.Open(homeFolder + "/reelfs.db");
    if (status.IsSuccess())
        status = Database.Settle(
            [&]
            {
                // This may run twice. A failure in the read-only pass, such as the INSERT of a new
                // identity, sends the whole lambda again under the write lock.
                CStatus prepared = PrepareTables();
                if (prepared.IsSuccess() && prepareHome)
                    prepared = prepareHome();
                return prepared;
            });
    if (status.Failed())
        return status;
    CSystemID::SetLocal(ID.GetValue());
    Configuration.LoadFile(homeFolder + "/reelfs.ini");
    return CStatus::Success();
}

CStatus CSystem::PrepareTables()
{
    CStatus status =
        Database.Execute("CREATE TABLE IF NOT EXISTS host (key TEXT PRIMARY KEY, value INTEGER NOT NULL)");
    if (status.IsSuccess())
        status = CPersistanceEngine::Prepare(Database);
    if (status.IsSuccess())
        status = TapeIndexes.Prepare();
    CDatabase::CStatement statement;
    if (status.IsSuccess())
        status = Database.Prepare("SELECT value FROM host WHERE key = 'system'", statement);
    if (status.Failed())
        return status;
    if (statement.Step())
    {
        ID = CSystemID(static_cast<std::uint32_t>(statement.ColumnInt(0)));
        return CStatus::Success();
    }
    if (statement.LastStatus().Failed())
        return statement.LastStatus();
    // Zero is drawn again, so a new identity is never 0.
    std::random_device random;
    std::uint32_t value = 0;
    while (value == 0)
        value = random();
    ID = CSystemID(value);
    return Database.Execute("INSERT INTO host (key, value) VALUES ('system', " + std::to_string(value) + ")");
}

CStatus CSystem::SaveState()
{
    // Without a saver set, nothing is stored and the call succeeds.
    return StateSaver ? StateSaver() : CStatus::Success();
}
