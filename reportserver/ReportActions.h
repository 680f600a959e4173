#pragma once

#include <QString>

#include <cstdint>
#include <memory>

class TFrmMain;

// The report work behind the report actions of the dispatch interface. The host window owns one
// and hands every action to it, after checking that it exists; the implementation reaches the
// data through the host window's ReportData, its option fields (IntPrint ... IntShowProgress,
// IsPreview, StrPrintName) and its preview area (the child widget "FrxPreview").
//
// Errors are thrown (std::exception); the dispatch turns them into the method's failure style.
// The arguments come as the caller gave them, already converted to 32-bit integers and text.
namespace vexaprint {

class ReportActions {
public:
    virtual ~ReportActions() = default;

    virtual void printReport(std::int32_t kind, std::int32_t showDialog, std::int32_t progress,
        const QString& fileName, const QString& printer)
        = 0;
    // Prepared pages; 0 while nothing has been prepared.
    virtual std::int32_t reportCount() = 0;
    virtual void buttons(std::int32_t zoom, std::int32_t load, std::int32_t save,
        std::int32_t print, std::int32_t pageSetup, std::int32_t exit, std::int32_t saveToXls,
        std::int32_t exportButton, std::int32_t navigator)
        = 0;
    // After the host window has set IsPreview and shown itself: the embedded preview takes over.
    virtual void setPreview(std::int32_t zoomMode) = 0;
    virtual void zoomIn(std::int32_t percent) = 0;
    virtual void zoomOut(std::int32_t percent) = 0;
    virtual void setPage(std::int32_t zoomMode) = 0;
    // Copies the kept print and preview options into the report.
    virtual void setReport() = 0;
};

// Made by each new host window. The engine's implementation provides this function.
std::unique_ptr<ReportActions> createReportActions(TFrmMain& host);

// Loads the report pack's user-interface strings for the whole process: the embedded "Chinese"
// or "English" table, or a language file. A missing file changes nothing; one that cannot be
// read as a table throws with its name and the reason, the table in force kept.
void loadReportLanguage(const QString& name);

}
