#include "platform/ui/QtLanguage.h"
#include "platform/vb/Regional.h"

#include <QAbstractButton>
#include <QAction>
#include <QCalendarWidget>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include <gtest/gtest.h>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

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
    dialog.setOption(QFileDialog::DontUseNativeDialog);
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

// The program's own conversions keep the settings of a Chinese desktop they always had.
TEST_F(QtLanguageTest, RegionalConversionsStayAsTheyWere)
{
    ASSERT_TRUE(loaded);
    using platform::vb::Regional;
    EXPECT_EQ(Regional::shortDate(QDate(2024, 1, 5)), u"2024/1/5"_s);
    EXPECT_EQ(
        Regional::generalDate(QDateTime(QDate(2024, 1, 5), QTime(9, 3, 7))), u"2024/1/5 9:03:07"_s);
    EXPECT_EQ(Regional::currency(12345000), u"￥1,234.50"_s);
    EXPECT_EQ(Regional::toNumber(u"￥1,234.50"_s), 1234.5);
}
