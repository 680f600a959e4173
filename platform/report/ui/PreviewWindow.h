#pragma once

#include <QDialog>

namespace platform::report {

class PreviewPane;
class Report;

// The report's own preview window: its pane over the report's prepared pages.
class PreviewWindow : public QDialog {
    Q_OBJECT
public:
    PreviewWindow(Report* report, QWidget* parent = nullptr);
    PreviewPane* pane() const { return m_pane; }

private:
    PreviewPane* m_pane;
};

} // namespace platform::report
