#pragma once

#include "platform/ado/Engine.h"

#include <QString>

#include <memory>

namespace platform::ado {

// SQL Server through unixODBC and the FreeTDS driver, registered in odbcinst.ini as "SQL Server".
// `connectionString` is an ODBC connection string that begins with its DRIVER; one in which the
// driver manager would find more is refused (requireDriverManagerSafe) before anything is loaded.
// Statements go to the server unchanged; rows are written back as sqlServerEngine writes them.
// Failures carry the driver's native error number when it gives one, else -2147467259 (ADO's
// E_FAIL), and the driver's diagnostic texts.
std::unique_ptr<Engine> openOdbcEngine(
    const QString& connectionString, int loginTimeoutSeconds, int commandTimeoutSeconds);

}
