/*
 * Keeps two date pickers it does not own and turns their days into a query condition and a printed
 * subtitle, both through Regional::shortDate, so they name the same days. attach must have run
 * before condition or subtitle, which dereference both pickers.
 */
#include "app/core/PeriodFilter.h"

#include "app/core/modChangyong.h"
#include "platform/vb/Regional.h"

#include <QComboBox>
#include <QDateEdit>

namespace kit {

PeriodFilter::PeriodFilter(QDateEdit* from, QDateEdit* to) { attach(from, to); }

void PeriodFilter::attach(QDateEdit* from, QDateEdit* to)
{
    m_from = from;
    m_to = to;
}

void PeriodFilter::attachPresets(QComboBox* presets)
{
    // The connection lives as long as the preset box and calls back into this filter, so the
    // filter must outlive the box.
    QObject::connect(presets, &QComboBox::currentIndexChanged, presets, [this](int index) {
        // A combo box reports -1 when it is cleared or emptied; that is not a mode, so the pickers
        // keep their dates.
        if (index >= 0)
            preset(qint16(index));
    });
}

void PeriodFilter::preset(qint16 mode) { modChangyong::cxSjkj(m_from, m_to, mode); }

platform::ado::Statement PeriodFilter::condition(const QString& column) const
{
    return modChangyong::sqlDate(column, platform::vb::Regional::shortDate(m_from->date()),
        platform::vb::Regional::shortDate(m_to->date()));
}

QString PeriodFilter::subtitle() const
{
    return QStringLiteral("开始日期：") + platform::vb::Regional::shortDate(m_from->date())
        + QStringLiteral("  结束日期：") + platform::vb::Regional::shortDate(m_to->date());
}

}
