#include "platform/report/ui/PageSetupDialog.h"

#include "platform/report/ui/Language.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDoubleSpinBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace platform::report {

using language::text;

namespace {
    struct Paper {
        int code;
        const char* name;
        double width;
        double height;
    };
    // Paper codes as the template stores them.
    constexpr Paper kPapers[] = {
        { 9, "A4", 210, 297 },
        { 11, "A5", 148, 210 },
        { 8, "A3", 297, 420 },
        { 13, "B5", 182, 257 },
        { 1, "Letter", 215.9, 279.4 },
        { 256, nullptr, 0, 0 },
    };
}

PageSetupDialog::PageSetupDialog(const PageSetup& setup, QWidget* parent)
    : QDialog(parent)
{
    setObjectName(QStringLiteral("PageSetupDialog"));
    setWindowTitle(text(QStringLiteral("prvPageSetup")));
    auto* layout = new QVBoxLayout(this);
    auto* paperBox = new QGroupBox(text(QStringLiteral("psPaper")), this);
    auto* paperForm = new QFormLayout(paperBox);
    m_paper = new QComboBox(paperBox);
    m_paper->setObjectName(QStringLiteral("cmbPaper"));
    for (const Paper& p : kPapers)
        m_paper->addItem(
            p.name ? QString::fromLatin1(p.name) : text(QStringLiteral("psCustom")), p.code);
    m_width = new QDoubleSpinBox(paperBox);
    m_width->setObjectName(QStringLiteral("txtWidth"));
    m_height = new QDoubleSpinBox(paperBox);
    m_height->setObjectName(QStringLiteral("txtHeight"));
    for (QDoubleSpinBox* box : { m_width, m_height }) {
        box->setRange(10, 2000);
        box->setDecimals(1);
    }
    m_portrait = new QRadioButton(text(QStringLiteral("psPortrait")), paperBox);
    m_portrait->setObjectName(QStringLiteral("optPortrait"));
    m_landscape = new QRadioButton(text(QStringLiteral("psLandscape")), paperBox);
    m_landscape->setObjectName(QStringLiteral("optLandscape"));
    paperForm->addRow(text(QStringLiteral("psPaper")), m_paper);
    paperForm->addRow(text(QStringLiteral("psWidth")), m_width);
    paperForm->addRow(text(QStringLiteral("psHeight")), m_height);
    paperForm->addRow(m_portrait, m_landscape);
    layout->addWidget(paperBox);

    auto* marginBox = new QGroupBox(text(QStringLiteral("psMargins")), this);
    auto* marginForm = new QFormLayout(marginBox);
    const char* names[] = { "txtLeft", "txtRight", "txtTop", "txtBottom" };
    const char* labels[] = { "psLeft", "psRight", "psTop", "psBottom" };
    const double values[] = { setup.leftMm, setup.rightMm, setup.topMm, setup.bottomMm };
    for (int i = 0; i < 4; ++i) {
        m_margins[i] = new QDoubleSpinBox(marginBox);
        m_margins[i]->setObjectName(QString::fromLatin1(names[i]));
        m_margins[i]->setRange(0, 100);
        m_margins[i]->setDecimals(1);
        m_margins[i]->setValue(values[i]);
        marginForm->addRow(text(QString::fromLatin1(labels[i])), m_margins[i]);
    }
    layout->addWidget(marginBox);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(text(QStringLiteral("dlgOK")));
    buttons->button(QDialogButtonBox::Cancel)->setText(text(QStringLiteral("dlgCancel")));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    const int index = m_paper->findData(setup.paperSize);
    m_paper->setCurrentIndex(index < 0 ? m_paper->count() - 1 : index);
    m_width->setValue(setup.widthMm);
    m_height->setValue(setup.heightMm);
    (setup.widthMm > setup.heightMm ? m_landscape : m_portrait)->setChecked(true);
    connect(m_paper, &QComboBox::currentIndexChanged, this, &PageSetupDialog::paperChosen);
    const auto turn = [this](bool landscape) {
        const double a = m_width->value();
        const double b = m_height->value();
        if ((a > b) != landscape) {
            m_width->setValue(b);
            m_height->setValue(a);
        }
    };
    connect(m_landscape, &QRadioButton::toggled, this, turn);
}

void PageSetupDialog::paperChosen(int index)
{
    const Paper& p = kPapers[std::clamp(index, 0, static_cast<int>(std::size(kPapers)) - 1)];
    if (!p.name)
        return;
    const bool landscape = m_landscape->isChecked();
    m_width->setValue(landscape ? p.height : p.width);
    m_height->setValue(landscape ? p.width : p.height);
}

PageSetup PageSetupDialog::setup() const
{
    PageSetup s;
    s.widthMm = m_width->value();
    s.heightMm = m_height->value();
    s.paperSize = m_paper->currentData().toInt();
    s.leftMm = m_margins[0]->value();
    s.rightMm = m_margins[1]->value();
    s.topMm = m_margins[2]->value();
    s.bottomMm = m_margins[3]->value();
    return s;
}

} // namespace platform::report
