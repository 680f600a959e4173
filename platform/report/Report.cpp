#include "platform/report/Report.h"

#include "platform/report/render/Output.h"
#include "platform/report/ui/PreviewPane.h"
#include "platform/report/ui/PreviewWindow.h"
#include "platform/report/ui/PrintService.h"
#include "platform/report/ui/ReportDesigner.h"

#include <QFileInfo>
#include <QPrinter>

namespace platform::report {

Report::Report() = default;
Report::~Report()
{
    for (const QPointer<QWidget>& window : m_openWindows)
        delete window.data();
}

void Report::clear()
{
    m_template = Template();
    m_fileName.clear();
}

bool Report::loadFromFile(const QString& path, TemplateError* error)
{
    clear();
    m_fileName = path;
    // Emptying the report also resets its print options; the template brings its own.
    m_printOptions = PrintOptions();
    if (!QFileInfo(path).isFile())
        return true;
    Template loaded;
    if (!readTemplateFile(path, &loaded, error))
        return false;
    m_template = std::move(loaded);
    static_cast<PrintSettings&>(m_printOptions) = m_template.print;
    m_previewOptions.fromTemplate = m_template.preview;
    return true;
}

void Report::prepare(bool append)
{
    PrepareOptions options;
    options.data = m_data;
    options.values = m_values;
    options.now = m_now;
    PreparedDocument doc = prepareReport(m_template, options);
    if (!append)
        m_prepared = std::move(doc);
    else
        for (PreparedPage& page : doc.pages)
            m_prepared.pages.push_back(std::move(page));
    if (m_preview)
        m_preview->setDocument(&m_prepared);
}

void Report::setPrepared(PreparedDocument document)
{
    m_prepared = std::move(document);
    if (m_preview)
        m_preview->setDocument(&m_prepared);
}

void Report::setPreview(PreviewPane* pane)
{
    m_preview = pane;
    if (pane)
        pane->setReport(this);
}

PreviewPane* Report::preview() const
{
    return m_preview;
}

void Report::showPrepared(QWidget* parent)
{
    if (m_preview) {
        m_preview->applyOptions(m_previewOptions);
        m_preview->setDocument(&m_prepared);
        return;
    }
    auto* window = new PreviewWindow(this, parent);
    if (m_previewOptions.modal) {
        window->exec();
        delete window;
    } else {
        window->setAttribute(Qt::WA_DeleteOnClose);
        m_openWindows.removeAll(nullptr);
        m_openWindows << window;
        window->show();
    }
}

bool Report::print(QWidget* parent, QString* error)
{
    if (error)
        error->clear();
    // An empty report prints nothing and is no failure.
    if (m_prepared.pages.empty())
        return true;
    QPrinter printer(QPrinter::HighResolution);
    setUpPrinter(printer, m_printOptions.printer, m_printOptions.copies, m_printOptions.collate);
    PageRange range;
    if (m_printOptions.showDialog) {
        printer.setFromTo(1, std::max(1, m_prepared.pageCount()));
        printer.setPrintRange(QPrinter::AllPages);
        if (!choosePrinter(printer, parent))
            return false;
        if (printer.printRange() == QPrinter::PageRange)
            range = { printer.fromPage(), printer.toPage() };
    }
    PreparedDocument selected;
    const int last = range.to <= 0 ? m_prepared.pageCount() : std::min(range.to, m_prepared.pageCount());
    for (int i = std::max(range.from, 1); i <= last; ++i) {
        const bool even = i % 2 == 0;
        if ((m_printOptions.pages == PrintPages::Even && !even) || (m_printOptions.pages == PrintPages::Odd && even))
            continue;
        selected.pages.push_back(m_prepared.pages[i - 1]);
    }
    if (m_printOptions.reverse)
        std::reverse(selected.pages.begin(), selected.pages.end());
    if (!printDocument(selected, printer, error))
        return false;
    countPrintJob();
    return true;
}

void Report::design(QWidget* parent)
{
    ReportDesigner designer(m_fileName, parent);
    designer.exec();
    if (designer.saved()) {
        TemplateError ignored;
        loadFromFile(m_fileName, &ignored);
    }
}

PageSetup Report::pageSetup() const
{
    PageSetup setup;
    if (m_template.pages.empty())
        return setup;
    const Page& page = m_template.pages.front();
    return { page.paperWidthMm, page.paperHeightMm, page.paperSize, page.leftMarginMm, page.rightMarginMm,
        page.topMarginMm, page.bottomMarginMm };
}

void Report::applyPageSetup(const PageSetup& setup)
{
    for (Page& page : m_template.pages) {
        page.paperWidthMm = setup.widthMm;
        page.paperHeightMm = setup.heightMm;
        page.paperSize = setup.paperSize;
        page.landscape = setup.widthMm > setup.heightMm;
        page.leftMarginMm = setup.leftMm;
        page.rightMarginMm = setup.rightMm;
        page.topMarginMm = setup.topMm;
        page.bottomMarginMm = setup.bottomMm;
    }
    prepare(false);
}

} // namespace platform::report
