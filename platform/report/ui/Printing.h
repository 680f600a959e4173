#pragma once

#include "platform/report/ReportOptions.h"
#include "platform/report/prepare/PreparedDocument.h"
#include "platform/report/render/Output.h"

#include <QString>

class QWidget;

// The print path of prepared documents, shared by the report windows and by whatever else lays
// its pages out with this engine (the list printing of the grids):
//   printDocument  prints on a named or the default printer, through the print dialog if asked,
//                  and says why when nothing or not everything went out;
//   writePdf       (render/Output.h) writes the pages to a PDF file;
//   showPreview    (PreviewWindow.h) shows the pages in the modal preview window, whose print
//                  command prints them through printDocument.
namespace platform::report {

class Report;

struct PrintRequest {
    QString printer; // empty or "Default": the system's default printer
    QString documentName; // the job's name in the queue, and the title of what a PDF printer writes
    int copies = 1;
    bool collate = true;
    bool showDialog = true;
    PrintPages pages = PrintPages::All;
    bool reverse = false;
};

struct PrintResult {
    enum class Outcome { Printed, Cancelled, Failed };
    Outcome outcome = Outcome::Printed;
    QString
        error; // for Failed: what went wrong, naming the printer, in the report windows' language
    // For Printed: what the user must still hear, in the same language: a paused printer holds
    // the job until it is resumed.
    QString notice;

    bool printed() const { return outcome == Outcome::Printed; }
    bool failed() const { return outcome == Outcome::Failed; }
};

// An empty document prints nothing and is no failure. Printers are those of printSystem().
PrintResult printDocument(
    const PreparedDocument& doc, const PrintRequest& request, QWidget* parent);

// A print of the report's prepared pages: its printer, copies and pages, under its document name.
PrintRequest printRequestFor(const Report& report);

} // namespace platform::report
