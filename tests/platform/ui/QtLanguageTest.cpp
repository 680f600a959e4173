/*
 * Checks that applyChineseQtTexts switches Qt's own widget texts to Chinese: the line edit's
 * context menu, the calendar's locale, the labels and buttons of a widget-built file dialog, and,
 * with showChineseFileDetails, the file list's size, type and date columns. The fixture calls
 * applyChineseQtTexts once for the whole suite and keeps its result in a static flag. Each test
 * asserts that flag first, so missing translations fail every test instead of letting English
 * texts pass unchecked. The last test pins the program's own Regional conversions, which must not
 * follow Qt's language change.
 */
#include "platform/ui/QtLanguage.h"
#include "platform/vb/Regional.h"

#include <QAbstractButton>
#include <QAction>
#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Separators carry no text, so they are skipped and only real entries are compared against the
// English and Chinese words.
QStringList actionTexts(QMenu* menu)
{
    QStringList texts;
    for (QAction* a : menu->actions()) {
        if (!a->isSeparator())
            texts << a->text();
    }
    return texts;
}

class QtLanguageTest : public ::testing::Test {
protected:
    // Runs once before the suite's first test; loading the translations again for each test would
    // add nothing.
    static void SetUpTestSuite() { loaded = platform::ui::applyChineseQtTexts(); }
    static bool loaded;
};

bool QtLanguageTest::loaded = false;

}

TEST_F(QtLanguageTest, TextBoxMenuIsChinese)
{
    ASSERT_TRUE(loaded) << "Qt's zh_CN translations are missing (scripts/deps.sh installs them)";
    QLineEdit box(u"片剂"_s);
    const std::unique_ptr<QMenu> menu(box.createStandardContextMenu());
    const QStringList texts = actionTexts(menu.get());
    ASSERT_FALSE(texts.isEmpty());
    for (const QString& english :
        { u"&Undo"_s, u"&Redo"_s, u"Cu&t"_s, u"&Copy"_s, u"&Paste"_s, u"Select All"_s })
        EXPECT_FALSE(texts.contains(english)) << english.toStdString();
    // filter keeps every entry containing the word, so a count of exactly one means Copy is
    // translated once and not duplicated.
    EXPECT_TRUE(texts.filter(u"复制"_s).size() == 1) << texts.join(u' ').toStdString();
    EXPECT_TRUE(texts.filter(u"粘贴"_s).size() == 1) << texts.join(u' ').toStdString();
}

TEST_F(QtLanguageTest, CalendarNamesMonthsAndDaysInChinese)
{
    ASSERT_TRUE(loaded);
    QCalendarWidget calendar;
    EXPECT_EQ(calendar.locale(), QLocale(QLocale::Chinese, QLocale::China));
    EXPECT_EQ(calendar.locale().standaloneMonthName(12), u"十二月"_s);
    EXPECT_EQ(calendar.locale().dayName(1, QLocale::ShortFormat), u"周一"_s);
}

TEST_F(QtLanguageTest, FileDialogIsChinese)
{
    ASSERT_TRUE(loaded);
    QFileDialog dialog(nullptr, u"恢复数据库"_s);
    // Only the widget-built dialog has QLabel and QDialogButtonBox children that findChildren can
    // reach; a native dialog would leave the lists empty.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // Save mode brings in the save-only texts "Save as type:" and "Save" that the English list
    // checks for.
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    QStringList shown;
    for (QLabel* label : dialog.findChildren<QLabel*>())
        shown << label->text().remove(u'&');
    for (QDialogButtonBox* box : dialog.findChildren<QDialogButtonBox*>()) {
        for (QAbstractButton* button : box->buttons())
            shown << button->text().remove(u'&');
    }
    const QStringList english { u"Look in:"_s, u"File name:"_s, u"Files of type:"_s,
        u"Save as type:"_s, u"Save"_s, u"Open"_s, u"Cancel"_s };
    for (const QString& text : shown)
        EXPECT_FALSE(english.contains(text)) << text.toStdString();
    EXPECT_FALSE(shown.filter(u"文件"_s).isEmpty()) << shown.join(u'|').toStdString();
    EXPECT_FALSE(shown.filter(u"取消"_s).isEmpty()) << shown.join(u'|').toStdString();
}

// The file list words a folder's type, the modification time and the size as a Chinese desktop
// does, whatever the machine's locale, and no column cuts what it shows.
TEST_F(QtLanguageTest, FileListShowsChineseDetailsWhole)
{
    ASSERT_TRUE(loaded);
    QTemporaryDir folder;
    ASSERT_TRUE(QDir(folder.path()).mkdir(u"子目录"_s));
    const QString file = folder.path() + u"/20261215093000.bak"_s;
    {
        QFile f(file);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // 25900 bytes, which the size column must show as the whole number "26 KB", with no
        // decimals.
        f.write(QByteArray(25900, 'x'));
    }
    QFileDialog dialog(nullptr, u"恢复数据库"_s, folder.path());
    platform::ui::showChineseFileDetails(dialog);
    dialog.show();
    auto* view = dialog.findChild<QTreeView*>(u"treeView"_s);
    ASSERT_NE(view, nullptr);
    // Reads the display text of a cell under the view's root index, the folder the dialog shows.
    const auto text = [view](int row, int column) {
        return view->model()->index(row, column, view->rootIndex()).data().toString();
    };
    // The file system model fills its rows and details asynchronously; this waits up to 10 seconds
    // for both rows, both date cells and the file's size cell.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QAbstractItemModel* m = view->model();
            return m->rowCount(view->rootIndex()) == 2 && !text(0, 3).isEmpty()
                && !text(1, 3).isEmpty() && !text(1, 1).isEmpty();
        },
        10000));
    // A short extra wait lets events queued after the last fill run before widths and texts are
    // measured.
    QTest::qWait(200);

    EXPECT_EQ(view->model()->headerData(1, Qt::Horizontal).toString(), u"大小"_s);
    const QLocale chinese(QLocale::Chinese, QLocale::China);
    const QDateTime modified = QFileInfo(file).lastModified();
    const struct {
        const char* what;
        int row;
        QString size, type, date;
    } rows[] = {
        { "folder", 0, QString(), u"文件夹"_s, QString() },
        { "file", 1, u"26 KB"_s, QString(), chinese.toString(modified, QLocale::ShortFormat) },
    };
    // Three Latin letters in the date column would mean an English month abbreviation such as
    // "Dec".
    const QRegularExpression latinMonth(u"[A-Za-z]{3}"_s);
    QHeaderView* header = view->header();
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        EXPECT_EQ(text(r.row, 1), r.size);
        if (!r.type.isNull()) {
            EXPECT_EQ(text(r.row, 2), r.type);
        }
        EXPECT_FALSE(text(r.row, 2).contains(u"Folder"_s));
        if (!r.date.isNull()) {
            EXPECT_EQ(text(r.row, 3), r.date);
        }
        EXPECT_FALSE(latinMonth.match(text(r.row, 3)).hasMatch()) << text(r.row, 3).toStdString();
        for (int column = 0; column < 4; ++column) {
            const QString shown = text(r.row, column);
            // A text wider than its section would be elided, so each cell's advance must fit its
            // column width.
            EXPECT_LE(view->fontMetrics().horizontalAdvance(shown), header->sectionSize(column))
                << "column " << column << " cuts " << shown.toStdString();
        }
    }
    int total = 0;
    for (int column = 0; column < 4; ++column)
        total += header->sectionSize(column);
    // Even with each column wide enough, their sum must fit the viewport, or the list would need
    // horizontal scrolling.
    EXPECT_LE(total, view->viewport()->width()) << "the columns run past the list";
}

// The program's own conversions keep the settings of a Chinese desktop they always had.
TEST_F(QtLanguageTest, RegionalConversionsStayAsTheyWere)
{
    ASSERT_TRUE(loaded);
    using platform::vb::Regional;
    EXPECT_EQ(Regional::shortDate(QDate(2024, 1, 5)), u"2024/1/5"_s);
    EXPECT_EQ(Regional::generalDate(platform::vb::DateTime(QDate(2024, 1, 5), QTime(9, 3, 7))),
        u"2024/1/5 9:03:07"_s);
    // The argument is in ten-thousandths: 12345000 / 10000 = 1234.5, shown with two decimals and a
    // thousands separator.
    EXPECT_EQ(Regional::currency(12345000), u"￥1,234.50"_s);
    EXPECT_EQ(Regional::toNumber(u"￥1,234.50"_s), 1234.5);
}
