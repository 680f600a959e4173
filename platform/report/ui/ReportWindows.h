#pragma once

#include "platform/report/ui/Printing.h"

#include <QList>
#include <QPointer>

class QWidget;

namespace platform::report {

class PreviewPane;
class PreviewWindow;
class Report;

// The windows of one report: its preview, embedded or in a window of its own, its printing and
// its designer. It must go before the report it shows; preview windows left open without
// blocking go with it. Every preview it shows, a modal one included, takes the report's pages
// again whenever they are prepared anew, so none paints pages that are gone.
class ReportWindows {
public:
    explicit ReportWindows(Report& report);
    ~ReportWindows();
    ReportWindows(const ReportWindows&) = delete;
    ReportWindows& operator=(const ReportWindows&) = delete;

    // An embedded preview replaces the report's own window for showing and printing.
    void setPreview(PreviewPane* pane);
    PreviewPane* preview() const;

    // Shows the prepared pages: in the embedded preview, or in a preview window of its own that
    // is modal while the options say so.
    void show(QWidget* parent);

    // Prints the prepared pages by the report's print options.
    PrintResult print(QWidget* parent);

    // Opens the designer on the template's file; a saved template is loaded again.
    void design(QWidget* parent);

private:
    void showPrepared();

    Report& m_report;
    QPointer<PreviewPane> m_preview;
    // Modal ones included: a caller may prepare the report again from inside one.
    QList<QPointer<PreviewWindow>> m_windows;
};

} // namespace platform::report
