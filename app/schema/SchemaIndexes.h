#pragma once

#include <QString>

namespace platform::ado {
class Connection;
}

// The indexes of the database file. Installations made before an index joined the schema get it
// when the program or the installer's update opens their file.
namespace schema {

// Creates those indexes the open database file lacks; a file that has them all is left as it is.
void bringIndexesUpToDate(platform::ado::Connection& file);

// The same indexes as script text, so the schema a file is judged by holds them too.
QString indexScript();

}
