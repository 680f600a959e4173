#pragma once

#include "platform/ado/Statement.h"

#include <QString>

#include <memory>

namespace platform::ado {

class Connection;
class Engine;

std::shared_ptr<Connection> createDatabase(const QString& file, const QString& keyHex);

enum ObjectState { adStateClosed = 0, adStateOpen = 1 };

// An ADO-shaped connection, always held by std::shared_ptr: every record set opened on it keeps it
// alive, and it closes when the last holder lets it go.
//
// The connection string picks the storage:
// - "Provider=Microsoft.Jet.OLEDB.4.0;Jet OLEDB:Database Password=<key>;Data
// Source=<dir>/data/data.edb":
//   the SQLCipher file (see SqliteEngine.h). A password of 64 hex digits is the raw 256-bit key.
// - "DRIVER={sql server};SERVER=..;UID=..;PWD=..;DATABASE=.." and
//   "Provider=Sqloledb.1;User ID=..;Password=..;Initial Catalog=..;Data Source=..": SQL Server
//   through unixODBC and the FreeTDS driver registered as "SQL Server".
// - anything a provider added with addProvider() recognises (the Excel workbook reader).
// Failures throw platform::VbError: the engine's code and message, or the ADO numbers in vberr.
class Connection : public std::enable_shared_from_this<Connection> {
public:
    static std::shared_ptr<Connection> create();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    QString ConnectionString() const { return m_connectionString; }
    // VbError 3705 while open.
    void setConnectionString(const QString& text);
    int CommandTimeout() const { return m_commandTimeout; }
    void setCommandTimeout(int seconds) { m_commandTimeout = seconds; }
    // Seconds a SQL Server login may take.
    int ConnectionTimeout() const { return m_connectionTimeout; }
    void setConnectionTimeout(int seconds) { m_connectionTimeout = seconds; }

    void Open();
    void Open(const QString& connectionString);
    // Closing a closed connection is VbError 3704, as in ADO. Record sets opened on it keep their
    // rows but can no longer write back. A connection of the encrypted file, closed or released
    // by its last holder, goes back to a pool for its connection string (with any transaction
    // rolled back), and the next Open of the same string takes it from there instead of opening
    // and keying the file again. A pooled connection keeps its hold on the database (its lock
    // file stays held), so restore and compaction empty the pool first (releasePool).
    void Close();
    int State() const { return m_engine ? adStateOpen : adStateClosed; }

    // Runs an action statement; returns the number of rows affected.
    qint64 Execute(const Statement& statement);
    void BeginTrans();
    void CommitTrans();
    void RollbackTrans();

    // The open engine; VbError 3709 when the connection is closed.
    Engine& engine();

    // Closes the connections that wait in the pool (see Close), so that no connection of this
    // process holds a database file that nobody uses: before the file is compacted, restored or
    // replaced. The pool is also emptied when the program ends.
    static void releasePool();

private:
    friend std::shared_ptr<Connection> createDatabase(const QString& file, const QString& keyHex);
    Connection() = default;
    QString poolKey() const;

    QString m_connectionString;
    int m_commandTimeout = 30;
    int m_connectionTimeout = 15;
    std::unique_ptr<Engine> m_engine;
};

// Compacts the encrypted database file `source` into the new file `destination` with the same key
// (JRO's CompactDatabase). VbError 3204 when the destination exists.
void compactDatabase(const QString& source, const QString& destination, const QString& keyHex);

// Creates a new, empty encrypted database file and returns an open connection to it. VbError 58
// when the file exists; the installer writes the schema through the returned connection.
std::shared_ptr<Connection> createDatabase(const QString& file, const QString& keyHex);

// The connection string of the encrypted database file.
QString fileConnectionString(const QString& file, const QString& keyHex);

}
