#pragma once

#include "platform/report/prepare/PreparedDocument.h"
#include "platform/report/ui/Printing.h"

#include <QWidget>

class QAction;
class QLabel;
class QSpinBox;
class QToolBar;

namespace platform::report {

class PreviewView;
class Report;

// The preview's toolbar over its page view. It sits in the report's own preview window or,
// embedded, in a window of the caller's.
class PreviewPane : public QWidget {
    Q_OBJECT
public:
    explicit PreviewPane(QWidget* parent = nullptr);

    // With a report, printing takes the report's print options and page setup prepares it
    // again; without one, the print command prints the document by the request set here.
    void setReport(Report* report);
    void setPrintRequest(const PrintRequest& request) { m_printRequest = request; }
    void setDocument(const PreparedDocument* document);
    // Shows the buttons the options choose and takes their zoom.
    void applyOptions(const PreviewOptions& options);

    PreviewView* view() const { return m_view; }
    QToolBar* toolBar() const { return m_toolBar; }

    // The toolbar's commands; each is also an action named after it.
    void printReport();
    void exportPdf();
    void exportImages();
    void find();
    void pageSetup();
    void toggleFullScreen();
    void closePreview();

    // Looks for `text` from the page after the last hit; false when it is nowhere.
    bool findText(const QString& text);

private:
    QAction* addCommand(const char* name, const QString& textName, void (PreviewPane::*slot)());
    void updatePageInfo();

    Report* m_report = nullptr;
    PrintRequest m_printRequest;
    const PreparedDocument* m_document = nullptr;
    QToolBar* m_toolBar = nullptr;
    PreviewView* m_view = nullptr;
    QSpinBox* m_pageBox = nullptr;
    QLabel* m_pageInfo = nullptr;
    QString m_findText;
    int m_findPage = 0;
    int m_findIndex = -1;
};

} // namespace platform::report
