#include "platform/ui/ProgramStyle.h"

#include <QApplication>
#include <QFile>
#include <QMenuBar>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace Qt::StringLiterals;

namespace {

// Whether this process has loaded a picture format: reading any picture loads them all.
bool pictureFormatsLoaded()
{
    QFile maps(u"/proc/self/maps"_s);
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains("/imageformats/");
}

QImage imageOf(const QIcon& icon) { return icon.pixmap(QSize(16, 16)).toImage(); }

}

// A menu bar made under the program's style reads no picture until its overflow button shows,
// and the button then shows the platform style's own icon.
TEST(ProgramStyle, OverflowIconIsReadWhenFirstShownAndLooksAsTheStylesOwn)
{
    ASSERT_FALSE(pictureFormatsLoaded());
    platform::ui::applyProgramStyle();
    EXPECT_FALSE(pictureFormatsLoaded());
    QMenuBar bar;
    bar.addMenu(u"基本资料(&Q)"_s);
    auto* overflow = bar.findChild<QToolButton*>(u"qt_menubar_ext_button"_s);
    ASSERT_NE(overflow, nullptr);
    EXPECT_FALSE(overflow->icon().isNull());
    EXPECT_FALSE(pictureFormatsLoaded());

    auto* programStyle = qobject_cast<QProxyStyle*>(QApplication::style());
    ASSERT_NE(programStyle, nullptr);
    const std::unique_ptr<QStyle> platformStyle(
        QStyleFactory::create(programStyle->baseStyle()->name()));
    ASSERT_TRUE(platformStyle);
    for (const auto icon : { QStyle::SP_ToolBarHorizontalExtensionButton,
             QStyle::SP_ToolBarVerticalExtensionButton }) {
        SCOPED_TRACE(int(icon));
        const QImage expected = imageOf(platformStyle->standardIcon(icon));
        EXPECT_FALSE(expected.isNull());
        EXPECT_EQ(imageOf(QApplication::style()->standardIcon(icon)), expected);
        // A copy made before the first use reads the picture for itself.
        const QIcon copy = QApplication::style()->standardIcon(icon);
        const QIcon copyOfCopy = copy;
        EXPECT_EQ(imageOf(copyOfCopy), expected);
    }
    EXPECT_EQ(imageOf(overflow->icon()),
        imageOf(platformStyle->standardIcon(QStyle::SP_ToolBarHorizontalExtensionButton)));

    // Every other icon is the style's own.
    EXPECT_EQ(imageOf(QApplication::style()->standardIcon(QStyle::SP_MessageBoxWarning)),
        imageOf(platformStyle->standardIcon(QStyle::SP_MessageBoxWarning)));
}
