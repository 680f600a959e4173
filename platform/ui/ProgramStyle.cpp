#include "platform/ui/ProgramStyle.h"

#include <QApplication>
#include <QIconEngine>
#include <QPainter>
#include <QPointer>
#include <QProxyStyle>
#include <QStyleOption>

#include <functional>
#include <optional>

namespace platform::ui {

namespace {

    // An icon made on its first use, then answering as that icon.
    class DeferredIcon : public QIconEngine {
    public:
        explicit DeferredIcon(std::function<QIcon()> make)
            : m_make(std::move(make))
        {
        }

        void paint(
            QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
        {
            icon().paint(painter, rect, Qt::AlignCenter, mode, state);
        }

        QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
        {
            return icon().pixmap(size, mode, state);
        }

        QPixmap scaledPixmap(
            const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
        {
            return icon().pixmap(size, scale, mode, state);
        }

        QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
        {
            return icon().actualSize(size, mode, state);
        }

        QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
        {
            return icon().availableSizes(mode, state);
        }

        // The style's overflow icons always have a picture: asking must not read it.
        bool isNull() override { return false; }

        QString key() const override { return QStringLiteral("DeferredIcon"); }

        QIconEngine* clone() const override
        {
            auto* copy = new DeferredIcon(m_make);
            copy->m_icon = m_icon;
            return copy;
        }

    private:
        const QIcon& icon()
        {
            if (!m_icon)
                m_icon = m_make();
            return *m_icon;
        }

        std::function<QIcon()> m_make;
        std::optional<QIcon> m_icon;
    };

    class ProgramStyle : public QProxyStyle {
    public:
        QIcon standardIcon(
            StandardPixmap icon, const QStyleOption* option, const QWidget* widget) const override
        {
            if (icon != SP_ToolBarHorizontalExtensionButton
                && icon != SP_ToolBarVerticalExtensionButton)
                return QProxyStyle::standardIcon(icon, option, widget);
            // Of the asker only the direction counts for these icons: the widget and its option
            // may be gone by the time the icon shows.
            QStyleOption direction;
            direction.direction = option ? option->direction : QGuiApplication::layoutDirection();
            const QPointer<QStyle> base = baseStyle();
            return QIcon(new DeferredIcon([base, icon, direction] {
                const QStyle* style = base ? base.data() : QApplication::style();
                return style->standardIcon(icon, &direction, nullptr);
            }));
        }
    };

}

void applyProgramStyle() { QApplication::setStyle(new ProgramStyle); }

}
