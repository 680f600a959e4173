#include "app/core/EntryBoxes.h"

#include "app/core/Gtpinyin.h"
#include "app/core/WindowKit.h"
#include "app/core/modChangyong.h"
#include "platform/ui/Interaction.h"
#include "platform/vb/VbError.h"

#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTimer>

using namespace Qt::StringLiterals;

namespace kit {

EntryBoxes::EntryBoxes(QWidget* form, const QString& prefix)
    : QObject(form)
    , m_boxes(controlArray<QLineEdit>(form, prefix))
{
    for (QLineEdit* box : m_boxes) {
        if (!box)
            continue;
        box->installEventFilter(this);
        // After the press that gave the focus has placed the caret, so that the selection stays.
        kit::onFocusIn(box, [this] {
            if (m_selectFirst >= 0)
                QTimer::singleShot(0, this, [this] { selectRange(); });
        });
    }
}

QLineEdit* EntryBoxes::operator[](int index) const
{
    if (index < 0 || std::size_t(index) >= m_boxes.size() || !m_boxes[std::size_t(index)])
        throw platform::VbError(platform::vberr::SubscriptOutOfRange);
    return m_boxes[std::size_t(index)];
}

int EntryBoxes::indexOf(QObject* box) const
{
    for (std::size_t i = 0; i < m_boxes.size(); ++i) {
        if (m_boxes[i] == box)
            return int(i);
    }
    return -1;
}

void EntryBoxes::fillInitials(int nameBox, int initialsBox)
{
    QLineEdit* name = (*this)[nameBox];
    QLineEdit* initials = (*this)[initialsBox];
    connect(name, &QLineEdit::textChanged, this, [initials](const QString& text) {
        trap(QString(), [&] {
            if (text.size() >= 2)
                initials->setText(Gtpinyin::GetInitials(text));
        });
    });
}

void EntryBoxes::selectOnEntry(int first, int last, const QString& label)
{
    m_selectFirst = first;
    m_selectLast = last;
    m_selectLabel = label;
}

void EntryBoxes::onClick(int box, std::function<void()> action)
{
    kit::onClick((*this)[box], [action = std::move(action)] { trap(QString(), action); });
}

void EntryBoxes::enterMovesOn(int first, int last)
{
    m_enterFirst = first;
    m_enterLast = last;
}

void EntryBoxes::selectRange()
{
    trap(m_selectLabel, [&] {
        for (int i = m_selectFirst; i <= m_selectLast; ++i)
            modChangyong::markLine((*this)[i]);
    });
}

bool EntryBoxes::requireFilled(int first, int last) const
{
    for (int i = first; i <= last; ++i) {
        QLineEdit* box = (*this)[i];
        if (box->text().isEmpty()) {
            platform::ui::MsgBox(u"内容填写有误！"_s, platform::ui::vbCritical);
            modChangyong::markErr(box);
            return false;
        }
    }
    return true;
}

bool EntryBoxes::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return false;
    const int index = indexOf(watched);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (index < 0 || index < m_enterFirst || index > m_enterLast
        || (key != Qt::Key_Return && key != Qt::Key_Enter))
        return false;
    if (index < m_enterLast)
        trap(QString(), [&] { (*this)[index + 1]->setFocus(); });
    return true;
}

}
