#include "platform/report/Report.h"

#include <QFileInfo>

namespace platform::report {

Report::Report() = default;
Report::~Report() = default;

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

QString Report::documentName() const
{
    if (!m_template.reportName.isEmpty())
        return m_template.reportName;
    return QFileInfo(m_fileName).completeBaseName();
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
    if (m_onPrepared)
        m_onPrepared();
}

PageSetup Report::pageSetup() const
{
    PageSetup setup;
    if (m_template.pages.empty())
        return setup;
    const Page& page = m_template.pages.front();
    return { page.paperWidthMm, page.paperHeightMm, page.paperSize, page.leftMarginMm,
        page.rightMarginMm, page.topMarginMm, page.bottomMarginMm };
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
