#pragma once

#include <QDate>
#include <QString>

// A busy clinic's ten years in an installation's database file: the catalogue, the register and
// the saved visits with their lines, written straight through the engine in one transaction.
namespace bench {

struct ClinicSize {
    int drugs = 5000;
    int persons = 30000;
    int visits = 150000;
    int linesPerVisit = 4;
    // The visits are spread evenly over the ten years that end with this day, which has its share.
    QDate lastDay = QDate(2026, 1, 5);
};

// Fills the keyed database file (the installation's raw 256-bit key as 64 hex digits), which holds
// the installation's tables and nothing of a clinic yet. Throws std::runtime_error on a failure.
void generateTenYearClinic(
    const QString& databaseFile, const QString& keyHex, const ClinicSize& size = {});

}
