#pragma once

#include <QDate>
#include <QList>
#include <QString>

#include <stdexcept>

// Creating and refreshing an installation folder of the program: the program files, the folders
// the program expects, the encrypted database file with its settings rows and dictionary names,
// and the key file that holds the database key.
namespace install {

struct InstallError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

struct User {
    QString name;
    QString storedPassword; // already in the stored (hashed) form
};

// One program file: where the build left it and the folder of the installation it goes into.
struct ProgramFile {
    QString source;
    QString folder; // relative to the installation; "." for its top
};

inline constexpr char kKeyFile[] = "pellora.key";
inline constexpr char kDatabaseFile[] = "data/data.edb";

// Text of the SQL that creates every table, the settings rows and the dictionary names.
QString schemaSql();

// A fresh random 256-bit database key as 64 lower-case hex digits.
QString newDatabaseKey();

// Creates the database file (which must not exist) keyed with the raw key, runs the schema and
// adds the users in order (编号 1, 2, ...). Two names that are one name in any letter case are
// refused, as a name another user holds is. Removes the file again when any step fails.
void createDatabase(const QString& file, const QString& key, const QList<User>& users);

// Writes the key file of the installation folder, mode 0600, refusing to replace one.
void writeKeyFile(const QString& folder, const QString& key);

// The database folders and files of a new installation in an existing empty folder:
// data/data.edb, the key file, Databackup/, 报表/ and template/.
void createDataFiles(const QString& folder, const QList<User>& users);

// The program files this build installs, read from its manifest.
QList<ProgramFile> programFiles(const QString& manifest);

// Copies the program files into the installation, each replacing its old copy by a rename,
// so a running program keeps its open file.
void copyProgramFiles(const QString& folder, const QList<ProgramFile>& files);

// True when the folder holds a database file or a key file of an installation.
bool isInstallation(const QString& folder);

// A complete new installation in `folder`, which must not exist or be empty. It is assembled in a
// sibling folder and moved into place at the end, then the report server is registered there; a
// failure at any step, the registration included, leaves nothing behind.
void createInstallation(
    const QString& folder, const User& firstUser, const QList<ProgramFile>& files);

// Refreshes the program files of an existing installation; its data are not touched.
void updateInstallation(const QString& folder, const QList<ProgramFile>& files);

}
