#pragma once

namespace install {
// tools/schema-sqlite.sql as the build read it.
extern const char kSchemaSql[];
}
