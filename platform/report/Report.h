#pragma once

#include "platform/report/ReportOptions.h"
#include "platform/report/model/Template.h"
#include "platform/report/model/TemplateReader.h"
#include "platform/report/prepare/Preparer.h"

#include <QString>

#include <functional>

namespace platform::report {

// One report: a template, the data it reads, its prepared pages and its options. It opens no
// window and shows no message; the windows that show, print and edit it are those of ui/
// (ReportWindows), and callers report the failures it returns.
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
    // The name a print job carries: the template's report name, or its file's name when it
    // gives none.
    QString documentName() const;

    void setData(DataResolver data) { m_data = std::move(data); }
    void setValues(ValueProvider values) { m_values = std::move(values); }
    void setNow(QDateTime now) { m_now = std::move(now); }

    // Prepares afresh, or adds the new pages to those already prepared.
    void prepare(bool append = false);
    const PreparedDocument& prepared() const { return m_prepared; }
    int preparedPageCount() const { return m_prepared.pageCount(); }
    // Called after every preparation, so that whatever shows the prepared pages takes them again.
    void setPreparedHandler(std::function<void()> handler) { m_onPrepared = std::move(handler); }

    PreviewOptions& previewOptions() { return m_previewOptions; }
    const PreviewOptions& previewOptions() const { return m_previewOptions; }
    PrintOptions& printOptions() { return m_printOptions; }
    const PrintOptions& printOptions() const { return m_printOptions; }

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
    std::function<void()> m_onPrepared;
};

} // namespace platform::report
