#pragma once

#include "platform/ado/RecordsetDispatch.h"
#include "platform/com/Unknown.h"
#include "reportserver/ReportData.h"

#include <QObject>
#include <QPointer>
#include <QStringList>

#include <vector>

// The data components of the host window, named as their owner names them: the slot tables and
// run-time queries over the callers' record sets, the slots' data sources, and the report data sets
// that the engine reads.
namespace vexaprint {

class DataSource;

// A data set over a record set that a caller handed over. It holds a reference on the caller's
// record set object, never a copy, and never closes it: Close only lets go of it.
class AdoDataSet : public QObject {
public:
    explicit AdoDataSet(QObject* owner);

    void Close();
    // Takes the record set: an object that is not a record set, or a record set that is not open,
    // is refused (ComError) and leaves the data set closed.
    void setRecordset(platform::com::IDispatch* recordset);
    bool Active() const { return static_cast<bool>(m_recordset); }
    platform::ado::_Recordset* Recordset() const { return m_recordset.get(); }

    // Field names separated by ';'. IndexFieldNames orders the rows and, with a master, are the
    // fields matched against the master's MasterFields.
    QString IndexFieldNames;
    QString MasterFields;
    QPointer<DataSource> MasterSource;

    // Positions in the record set of the rows visible now, in their order.
    std::vector<int> visibleRows() const;
    // Without a master and an order every row shows as it is: no table of positions is needed.
    bool readsStraight() const;
    int recordCount() const;
    int fieldIndex(const QString& name) const;
    platform::ado::Value rawValue(int recordRow, int field) const;

    int currentRow = 0;

    // The data set whose rows this one follows, if any.
    AdoDataSet* master() const;

private:
    platform::com::ComPtr<platform::ado::_Recordset> m_recordset;
};

class DataSource : public QObject {
public:
    DataSource(QObject* owner, AdoDataSet* dataSet);
    QPointer<AdoDataSet> DataSet;
    bool Enabled = false;
};

// A report data set: what a template sees under UserName.
class ReportDataSet : public QObject, public DataSetView {
public:
    // `source` is null for run-time data sets, which read their query directly.
    ReportDataSet(QObject* owner, AdoDataSet* dataSet, DataSource* source);

    QString UserName;
    bool Enabled = false;
    // Enabled, over an enabled data source (when it has one) and an open data set.
    bool inUse() const;

    QString userName() const override { return UserName; }
    int fieldCount() const override;
    QString fieldName(int field) const override;
    int fieldIndex(const QString& name) const override;
    int rowCount() const override;
    platform::ado::Value value(int row, int field) const override;
    int currentRow() const override;
    void setCurrentRow(int row) override;

private:
    QPointer<AdoDataSet> m_dataSet;
    QPointer<DataSource> m_source;
};

// Component names are identifiers: a letter or '_' first, then letters, digits and '_'.
bool isValidComponentName(const QString& name);

}
