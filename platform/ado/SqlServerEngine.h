#pragma once

#include "platform/ado/Engine.h"

#include <memory>

namespace platform::ado {

// SQL Server as the program uses it, over a transport that sends statements to the server as
// written (the ODBC driver, or a test's stand-in). Rows of a plain select of one table are read
// with the table's identity as a hidden last column, so that a row written back is found by its
// number, not by its values: two rows alike (a sheet imported twice) stay two. Rows of a table
// without an identity, and computed ones, write back by the values they had when read.
std::unique_ptr<Engine> sqlServerEngine(std::unique_ptr<Engine> transport);

}
