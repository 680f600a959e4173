#pragma once

#include "platform/report/ReportOptions.h"
#include "platform/report/prepare/PreparedDocument.h"
#include "platform/report/ui/Printing.h"

#include <QDialog>

namespace platform::report {

class PreviewPane;

// The engine's own preview window: its pane over prepared pages.
class PreviewWindow : public QDialog {
    Q_OBJECT
public:
    // The window keeps a pointer to `document`, which must outlive it or be replaced first.
    PreviewWindow(
        const PreparedDocument* document, const PreviewOptions& options, QWidget* parent = nullptr);
    PreviewPane* pane() const { return m_pane; }

private:
    PreviewPane* m_pane;
};

// The modal preview window over `doc`; returns when the user closes it. Its print command prints
// the pages through printDocument with `print`.
void showPreview(const PreparedDocument& doc, const PrintRequest& print, QWidget* parent,
    const PreviewOptions& options = {});

} // namespace platform::report
