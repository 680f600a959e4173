#pragma once

#include "WindowTest.h"
#include "app/core/modMain.h"
#include "platform/grid/FlexGrid.h"

#include <QAbstractButton>
#include <QDir>
#include <QHeaderView>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QStringList>
#include <QTest>

// What the tests of the two list windows share: reading the grid as a user sees it, and clicking,
// double-clicking and typing into the controls of the pattern by their objectNames.
namespace listtest {

inline platform::grid::FlexGrid* grid(const QWidget& window)
{
    return testkit::child<platform::grid::FlexGrid>(&window, "Fg");
}

// Element i of an editor's box array txtZX.
inline QLineEdit* box(const QWidget* editor, int i)
{
    return testkit::child<QLineEdit>(editor, QStringLiteral("txtZX_") + QString::number(i));
}

inline int rowCount(const QString& table)
{
    return testkit::scalar(QStringLiteral("select count(*) from ") + table).toInt();
}

// The stored row numbered id, its columns as texts; empty when there is none.
inline QStringList storedRow(const QString& table, const QString& columns, qint32 id)
{
    modMain::gSql = platform::ado::Statement(QStringLiteral("select ") + columns
            + QStringLiteral(" from ") + table + QStringLiteral(" where 编号=?"),
        { id });
    modMain::OpenSqlRs();
    QStringList row;
    if (!modMain::gRs->eof()) {
        for (int i = 0; i < modMain::gRs->fieldCount(); ++i)
            row << modMain::gRs->Fields(i).value().str();
    }
    modMain::CloseRs(modMain::gRs);
    return row;
}

// One column of the data rows, the totals row left out.
inline QStringList column(const platform::grid::FlexGrid* grid, int col)
{
    QStringList texts;
    for (int r = 1; r < grid->rows() - 1; ++r)
        texts << grid->textMatrix(r, col);
    return texts;
}

// The totals row's first cell; empty when the grid shows its header only.
inline QString totals(const platform::grid::FlexGrid* grid)
{
    return grid->rows() > 1 ? grid->textMatrix(grid->rows() - 1, 0) : QString();
}

inline QStringList items(const QListWidget* list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

inline void doubleClickRow(platform::grid::FlexGrid* grid, int row)
{
    if (!grid->window()->isVisible())
        grid->window()->show();
    const QModelIndex index = grid->model()->index(row - 1, 1);
    grid->scrollTo(index);
    QTest::mouseDClick(
        grid->viewport(), Qt::LeftButton, Qt::NoModifier, grid->visualRect(index).center());
}

inline void doubleClickHeader(platform::grid::FlexGrid* grid)
{
    if (!grid->window()->isVisible())
        grid->window()->show();
    QWidget* header = grid->horizontalHeader()->viewport();
    QTest::mouseDClick(header, Qt::LeftButton, Qt::NoModifier, QPoint(10, header->height() / 2));
}

inline void clickItem(QListWidget* list, const QString& text)
{
    const auto found = list->findItems(text, Qt::MatchExactly);
    ASSERT_EQ(found.size(), 1) << text.toStdString();
    if (!list->window()->isVisible())
        list->window()->show();
    list->scrollToItem(found.first());
    QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier,
        list->visualItemRect(found.first()).center());
}

// Types the text character by character: ASCII by its keys, Chinese as the input method commits
// it.
inline void type(QWidget* box, const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() < 128) {
            QTest::keyClick(box, char(c.unicode()));
        } else {
            QInputMethodEvent commit;
            commit.setCommitString(QString(c));
            QApplication::sendEvent(box, &commit);
        }
    }
}

// A click empties the box; then the text is typed.
inline void search(QLineEdit* box, const QString& text)
{
    testkit::click(box);
    type(box, text);
}

struct SearchCase {
    const char* name;
    QString text;
    QStringList found; // the names listed afterwards
};

// For each case: the group clicked first, then the text typed into the quick search; the list
// then holds the case's names in column 1.
inline void expectSearches(
    QWidget& window, const QString& group, const std::vector<SearchCase>& cases)
{
    window.show();
    for (const SearchCase& c : cases) {
        SCOPED_TRACE(c.name);
        clickItem(testkit::child<QListWidget>(&window, "lstLb"), group);
        search(testkit::child<QLineEdit>(&window, "txtCzxx"), c.text);
        EXPECT_EQ(column(grid(window), 1), c.found);
    }
}

inline void clickButton(const QWidget* window, int index)
{
    testkit::click(testkit::child<QAbstractButton>(
        window, QStringLiteral("cmdMLr_") + QString::number(index)));
}

inline QString pictures()
{
    const QString folder = qEnvironmentVariable("PELLORA_BINARY_DIR", QDir::tempPath())
        + QStringLiteral("/pictures");
    QDir().mkpath(folder);
    return folder;
}

}
