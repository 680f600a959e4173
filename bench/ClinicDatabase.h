#pragma once

#include <QString>

// The database of a busy village clinic after ten years, for benchmarks that need realistic
// volumes: the six dictionaries, drugs, insured persons, visits with their prescription lines and
// some templates. It is generated once into the build folder (bench-data/) and reused by every
// benchmark and every later run; a new schema gives a new file.
namespace benchdata {

struct ClinicSize {
    int drugs = 5000;
    int persons = 30000;
    int visits = 150000;
    // Spread evenly over the visits.
    int lines = 600000;
    int templates = 200;
};

// The installation folder holding that database (data/data.edb and its key file), generated when
// it is not there yet. Benchmarks only read it: one that writes works on a copy (copyClinic).
QString clinicFolder(const ClinicSize& size = {});

// Points the program (modMain's program folder and database key) at the installation.
void useClinic(const QString& folder);

// A copy of the installation's database and key file into an existing empty folder.
void copyClinic(const QString& folder, const QString& into);

// The database key of the installation, as the raw key the engine is opened with.
QString clinicKey(const QString& folder);

}
