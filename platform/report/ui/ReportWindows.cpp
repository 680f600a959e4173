#include "platform/report/ui/ReportWindows.h"

#include "platform/report/Report.h"
#include "platform/report/ui/PreviewPane.h"
#include "platform/report/ui/PreviewWindow.h"
#include "platform/report/ui/ReportDesigner.h"
#include "platform/ui/Interaction.h"

namespace platform::report {

ReportWindows::ReportWindows(Report& report)
    : m_report(report)
{
    m_report.setPreparedHandler([this] { showPrepared(); });
}

ReportWindows::~ReportWindows()
{
    m_report.setPreparedHandler({});
    for (const QPointer<PreviewWindow>& window : m_windows)
        delete window.data();
}

// Whatever shows the pages takes them again: a preparation may have changed them all.
void ReportWindows::showPrepared()
{
    if (m_preview)
        m_preview->setDocument(&m_report.prepared());
    for (const QPointer<PreviewWindow>& window : m_windows)
        if (window)
            window->pane()->setDocument(&m_report.prepared());
}

void ReportWindows::setPreview(PreviewPane* pane)
{
    m_preview = pane;
    if (pane)
        pane->setReport(&m_report);
}

PreviewPane* ReportWindows::preview() const { return m_preview; }

void ReportWindows::show(QWidget* parent)
{
    if (m_preview) {
        m_preview->applyOptions(m_report.previewOptions());
        m_preview->setDocument(&m_report.prepared());
        return;
    }
    auto* window = new PreviewWindow(&m_report.prepared(), m_report.previewOptions(), parent);
    window->pane()->setReport(&m_report);
    m_windows.removeAll(nullptr);
    m_windows << window;
    if (m_report.previewOptions().modal) {
        const QPointer<PreviewWindow> shown(window);
        platform::ui::execModal(*window);
        delete shown.data();
        return;
    }
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->show();
}

PrintResult ReportWindows::print(QWidget* parent)
{
    return printDocument(m_report.prepared(), printRequestFor(m_report), parent);
}

void ReportWindows::design(QWidget* parent)
{
    ReportDesigner designer(m_report.fileName(), parent);
    platform::ui::execModal(designer);
    if (designer.saved()) {
        TemplateError ignored;
        m_report.loadFromFile(m_report.fileName(), &ignored);
    }
}

} // namespace platform::report
