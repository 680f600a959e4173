#pragma once

#include "platform/ado/Value.h"

#include <QString>
#include <QVariant>

#include <vector>

// What the host window hands to the report engine: the data sets in use and the report
// variables. Nothing here is COM: the engine reads plain values, and the rows are those of the
// callers' record sets, read in place.
namespace vexaprint {

// One report data set, under the user name by which templates address it.
class DataSetView {
public:
    virtual QString userName() const = 0;
    virtual int fieldCount() const = 0;
    virtual QString fieldName(int field) const = 0;
    // -1 when there is no such field; letter case is ignored.
    virtual int fieldIndex(const QString& name) const = 0;
    // The rows visible now: a detail data set shows those that belong to its master's current row.
    virtual int rowCount() const = 0;
    virtual platform::ado::Value value(int row, int field) const = 0;
    // The data set's cursor: 0-based, moved by the engine as it prints the rows; detail data sets
    // follow their master's cursor.
    virtual int currentRow() const = 0;
    virtual void setCurrentRow(int row) = 0;

protected:
    ~DataSetView() = default;
};

class ReportData {
public:
    // Slots in use (1 to 12), then the run-time data sets in the order they were added.
    virtual std::vector<DataSetView*> dataSets() const = 0;
    // By user name, letter case ignored; nullptr when no data set in use has it.
    virtual DataSetView* findDataSet(const QString& userName) const = 0;
    // Asked for every name that a template does not resolve itself; leaves `value` as it is when
    // there is no such variable.
    virtual void frxReportGetValue(const QString& VarName, QVariant& Value) const = 0;

protected:
    ~ReportData() = default;
};

}
