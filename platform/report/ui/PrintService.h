#pragma once

#include <QString>

class QPrinter;
class QWidget;

namespace platform::report {

// The print dialog and the printer every print of the report windows goes through.
// ChoosePrinter shows the system's print dialog; false when the user cancels.
bool choosePrinter(QPrinter& printer, QWidget* parent);

// Settles the printer (name, copies) before a print job and counts the job once it went out.
void setUpPrinter(QPrinter& printer, const QString& printerName, int copies, bool collate);
void countPrintJob();

// For tests: while one lives, every printer writes to its PDF file and the print dialog is
// answered without a window. A print dialog asked for without one in a test fails the test.
class PrintToPdf {
public:
    explicit PrintToPdf(QString pdfPath, bool acceptDialog = true);
    ~PrintToPdf();
    PrintToPdf(const PrintToPdf&) = delete;
    PrintToPdf& operator=(const PrintToPdf&) = delete;

    int dialogs() const { return m_dialogs; }
    int jobs() const { return m_jobs; }
    QString lastPrinterName() const { return m_printerName; }
    QString path() const { return m_path; }

private:
    friend bool choosePrinter(QPrinter&, QWidget*);
    friend void setUpPrinter(QPrinter&, const QString&, int, bool);
    friend void countPrintJob();
    QString m_path;
    bool m_accept;
    int m_dialogs = 0;
    int m_jobs = 0;
    QString m_printerName;
};

} // namespace platform::report
