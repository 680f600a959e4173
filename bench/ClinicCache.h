#pragma once

#include "TenYearClinic.h"

#include <QString>

// The ten years of a busy clinic (TenYearClinic) as an installation folder generated once into the
// build folder (bench-data/) and reused by every benchmark and every later run. A change of the
// schema, of the generator's source or of the size gives a folder of its own.
namespace bench {

// The folder, holding data/data.edb and its key file; generated when it is not there yet.
// Benchmarks only read it: one that writes works on a copy (copyInstallation).
QString tenYearInstallation(const ClinicSize& size = {});

// Points the program (modMain's program folder and database key) at the installation.
void useInstallation(const QString& folder);

// The installation's database and key file copied into an existing empty folder.
void copyInstallation(const QString& folder, const QString& into);

// The installation's raw database key (64 hex digits).
QString installationKey(const QString& folder);

}
