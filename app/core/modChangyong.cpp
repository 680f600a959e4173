/*
 * Validates, marks and fills the windows' entry boxes and lists. TextBox puts the three kinds of
 * text box behind one interface, and each box helper goes through it, so any other widget fails
 * with a type mismatch. Jctxt and JctxtMoney share validate, which differs between them only in
 * the number test. addSqltoCbm and addSqltoList share fillFromGSql, which reads the rows of
 * modMain::gSql.
 */
#include "app/core/modChangyong.h"

#include "app/core/Trap.h"
#include "app/core/modMain.h"
#include "platform/ui/Interaction.h"
#include "platform/vb/VbError.h"

#include <QColor>
#include <QComboBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPalette>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextCursor>
#include <QTextEdit>

#include <functional>

namespace modChangyong {

namespace {

    using platform::ui::MsgBox;
    using platform::ui::vbCritical;

    // The one-line and multi-line text boxes the windows use, seen as one kind of box.
    class TextBox {
    public:
        // A null box, or any other widget, matches none of the three casts and throws error 13;
        // otherwise exactly one pointer is set.
        explicit TextBox(QWidget* box)
            : m_line(qobject_cast<QLineEdit*>(box))
            , m_plain(qobject_cast<QPlainTextEdit*>(box))
            , m_rich(qobject_cast<QTextEdit*>(box))
        {
            if (!m_line && !m_plain && !m_rich)
                throw platform::VbError(platform::vberr::TypeMismatch);
        }

        QString text() const
        {
            if (m_line)
                return m_line->text();
            return m_plain ? m_plain->toPlainText() : m_rich->toPlainText();
        }

        void setText(const QString& text)
        {
            if (m_line)
                m_line->setText(text);
            else if (m_plain)
                m_plain->setPlainText(text);
            else
                m_rich->setPlainText(text);
        }

        int caret() const
        {
            if (m_line)
                return m_line->cursorPosition();
            return m_plain ? m_plain->textCursor().position() : m_rich->textCursor().position();
        }

        // start and end are character positions, with end after start. A one-line box takes them
        // as start and length; the others keep the anchor at start and move the cursor to end.
        void select(int start, int end)
        {
            if (m_line) {
                m_line->setSelection(start, end - start);
                return;
            }
            QTextCursor c = m_plain ? m_plain->textCursor() : m_rich->textCursor();
            c.setPosition(start);
            c.setPosition(end, QTextCursor::KeepAnchor);
            if (m_plain)
                m_plain->setTextCursor(c);
            else
                m_rich->setTextCursor(c);
        }

    private:
        QLineEdit* m_line;
        QPlainTextEdit* m_plain;
        QTextEdit* m_rich;
    };

    // " -3." and ".5" pass; "1e3", "1,000", "5元" and an empty text fail.
    bool isPlainNumber(const QString& text)
    {
        static const QRegularExpression number(
            QStringLiteral("^\\s*[+-]?(\\d+\\.?\\d*|\\.\\d+)\\s*$"));
        return number.match(text).hasMatch();
    }

    // Runs gSql, empties the box, then adds the first column of every row in row order.
    void fillFromGSql(
        const std::function<void()>& clear, const std::function<void(const QString&)>& add)
    {
        // The query runs before the box is cleared, so a failing query leaves the old items in
        // place; a missing record set, found after the clear, leaves the box empty.
        modMain::OpenSqlRs();
        clear();
        if (!modMain::gRs)
            throw platform::VbError(platform::vberr::ObjectNotSet);
        for (platform::ado::Recordset& rs = *modMain::gRs; !rs.eof(); rs.MoveNext())
            add(rs.Fields(0).value().toString());
    }

    // The currency form of the regional settings as the windows show an amount: "￥5.00",
    // "￥1,234.50", "￥-5.00" (the half-width "¥" too).
    bool isCurrencyAmount(const QString& text)
    {
        // The symbol comes first, then an optional sign, and each comma must be followed by
        // exactly three digits: "￥12,34" fails and "￥-5" passes.
        static const QRegularExpression amount(
            QStringLiteral("^\\s*[￥¥]\\s*[+-]?(\\d{1,3}(,\\d{3})+|\\d+)(\\.\\d*)?\\s*$"));
        return amount.match(text).hasMatch();
    }

    // Jctxt, with what counts as a number in its numeric mode given.
    bool validate(QWidget* box, const QString& label, int mode, bool (*isNumber)(const QString&))
    {
        bool valid = false;
        // A box of the wrong type is reported here under 函数Jctxt, and the result stays false.
        kit::trap(QStringLiteral("函数Jctxt"), [&] {
            TextBox t(box);
            if (mode == 1) {
                valid = isNumber(t.text());
                if (valid)
                    return;
                MsgBox(label + QStringLiteral("输入不合法！"), vbCritical);
                markErr(box);
                // After the message and the marking, the box is set to 0, a text that passes the
                // next check.
                t.setText(QStringLiteral("0"));
                return;
            }
            // Only an empty text fails; a text of blanks alone passes.
            valid = !t.text().isEmpty();
            if (valid)
                return;
            MsgBox(label + QStringLiteral("不能为空！"), vbCritical);
            markErr(box);
        });
        return valid;
    }

}

bool Jctxt(QWidget* box, const QString& label, int mode)
{
    return validate(box, label, mode, isPlainNumber);
}

bool JctxtMoney(QWidget* box, const QString& label)
{
    // A lambda without captures converts to the function pointer that validate takes.
    return validate(box, label, 1,
        [](const QString& text) { return isPlainNumber(text) || isCurrencyAmount(text); });
}

void markErr(QWidget* box)
{
    if (!box)
        throw platform::VbError(platform::vberr::ObjectNotSet);
    box->setFocus();
    QPalette p = box->palette();
    // The Base role is the background of a text box.
    p.setColor(QPalette::Base, QColor(0, 255, 255));
    box->setPalette(p);
}

void markLine(QWidget* box)
{
    kit::trap(QStringLiteral("过程markLine"), [&] {
        TextBox t(box);
        const QString s = t.text();
        const int len = static_cast<int>(s.size());
        const int p = t.caret();
        // Positions below are 1-based as the walk is described: character k is s[k - 1].
        int start = 0;
        // The walk back from the caret finds the last newline before it. The walk forward stops
        // after the next newline, and the selection includes that newline. In "ab\ncd" with the
        // caret at 1, start stays 0 and q 3 finds the newline at index 2, so 0 to 3 selects
        // "ab\n". With the caret at 4, start is 3 and end is the length 5, which selects "cd".
        for (int k = p; k >= 1; --k) {
            if (s[k - 1] == QLatin1Char('\n')) {
                start = k;
                break;
            }
        }
        int end = len;
        if (p == len) {
            end = p;
        } else {
            for (int q = p + 1; q < len; ++q) {
                if (s[q - 1] == QLatin1Char('\n')) {
                    end = q;
                    break;
                }
            }
        }
        t.select(start, end);
    });
}

void setBoxText(QWidget* box, const QString& text) { TextBox(box).setText(text); }

void addSqltoCbm(QComboBox* box)
{
    const bool filled = kit::trap(QStringLiteral("过程addSqltoCbm"), [&] {
        fillFromGSql([box] { box->clear(); }, [box](const QString& item) { box->addItem(item); });
        box->setCurrentIndex(box->count() > 0 ? 0 : -1);
    });
    // The items added stay, but none is chosen: the list was not filled to its end.
    if (!filled)
        box->setCurrentIndex(-1);
}

void addSqltoList(QListWidget* box)
{
    // Unlike addSqltoCbm, nothing is selected afterwards.
    kit::trap(QStringLiteral("过程addSqltoList"), [&] {
        fillFromGSql([box] { box->clear(); }, [box](const QString& item) { box->addItem(item); });
    });
}

}
