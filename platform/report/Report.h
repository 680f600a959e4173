#pragma once

#include "platform/report/model/Template.h"
#include "platform/report/model/TemplateReader.h"
#include "platform/report/prepare/Preparer.h"
#include "platform/report/ui/PreviewView.h"

#include <QList>
#include <QPointer>
#include <QString>

#include <functional>

class QWidget;

namespace platform::report {

class PreviewPane;

// The preview's toolbar buttons, in the report pack's order; the last three suppress commands.
enum PreviewButton : unsigned {
    pbPrint = 1u << 0,
    pbLoad = 1u << 1,
    pbSave = 1u << 2,
    pbExport = 1u << 3,
    pbZoom = 1u << 4,
    pbFind = 1u << 5,
    pbOutline = 1u << 6,
    pbPageSetup = 1u << 7,
    pbTools = 1u << 8,
    pbEdit = 1u << 9,
    pbNavigator = 1u << 10,
    pbExportQuick = 1u << 11,
    pbNoClose = 1u << 12,
    pbNoFullScreen = 1u << 13,
    pbNoEmail = 1u << 14,
};
constexpr unsigned kDefaultPreviewButtons = pbPrint | pbLoad | pbSave | pbExport | pbZoom | pbFind | pbOutline | pbPageSetup
    | pbTools | pbNavigator | pbExportQuick;

// The report's own preview settings: a template load leaves them as they are, apart from the
// few that a template brings (outline, thumbnails, pages in memory).
struct PreviewOptions {
    unsigned buttons = kDefaultPreviewButtons;
    bool modal = true;
    double zoom = 1.0;
    ZoomMode zoomMode = ZoomMode::Default;
    bool allowEdit = false;
    bool doubleBuffered = true;
    bool maximized = true;
    bool mdiChild = false;
    bool pictureCacheInFile = false;
    bool showCaptions = false;
    TemplatePreviewSettings fromTemplate;
};

enum class PrintPages { All, Even, Odd };

// The template's print settings, as the report holds them, with the choice of pages.
struct PrintOptions : PrintSettings {
    PrintPages pages = PrintPages::All;
};

struct PageSetup {
    double widthMm = 210;
    double heightMm = 297;
    int paperSize = 9;
    double leftMm = 10;
    double rightMm = 10;
    double topMm = 10;
    double bottomMm = 10;
};

// One report: a template, the data it reads, its prepared pages and the windows that show,
// print and edit it. It shows no message of its own; callers report the failures it returns.
class Report {
public:
    Report();
    ~Report();
    Report(const Report&) = delete;
    Report& operator=(const Report&) = delete;

    // Empties the report, then reads the template when the file exists; a missing file leaves
    // the report empty and is no failure. A template that cannot be read leaves it empty too
    // and returns false with the reason.
    bool loadFromFile(const QString& path, TemplateError* error);
    void clear();
    const Template& reportTemplate() const { return m_template; }
    QString fileName() const { return m_fileName; }

    void setData(DataResolver data) { m_data = std::move(data); }
    void setValues(ValueProvider values) { m_values = std::move(values); }
    void setNow(QDateTime now) { m_now = std::move(now); }

    // Prepares afresh, or adds the new pages to those already prepared.
    void prepare(bool append = false);
    const PreparedDocument& prepared() const { return m_prepared; }
    // Takes pages laid out elsewhere (a printed list) in place of preparing the template.
    void setPrepared(PreparedDocument document);
    int preparedPageCount() const { return m_prepared.pageCount(); }

    PreviewOptions& previewOptions() { return m_previewOptions; }
    const PreviewOptions& previewOptions() const { return m_previewOptions; }
    PrintOptions& printOptions() { return m_printOptions; }
    const PrintOptions& printOptions() const { return m_printOptions; }

    // An embedded preview replaces the report's own window for showing and printing.
    void setPreview(PreviewPane* pane);
    PreviewPane* preview() const;

    // Shows the prepared pages: in the embedded preview, or in a preview window of its own that
    // is modal while the options say so.
    void showPrepared(QWidget* parent);

    // Prints the prepared pages, through the print dialog when the options ask for it. False
    // with an empty error when the dialog was cancelled.
    bool print(QWidget* parent, QString* error);

    // Opens the designer on the template's file; a saved template is loaded again.
    void design(QWidget* parent);

    PageSetup pageSetup() const;
    // Applies paper and margins to every page of the template and prepares again.
    void applyPageSetup(const PageSetup& setup);

private:
    Template m_template;
    QString m_fileName;
    DataResolver m_data;
    ValueProvider m_values;
    QDateTime m_now;
    PreparedDocument m_prepared;
    PreviewOptions m_previewOptions;
    PrintOptions m_printOptions;
    QPointer<PreviewPane> m_preview;
    // Preview windows left open without blocking; they go with the report they show.
    QList<QPointer<QWidget>> m_openWindows;
};

} // namespace platform::report
