#include "platform/ui/ProgramFont.h"

#include <QApplication>
#include <QFont>

namespace platform::ui {

void applyProgramFont()
{
    QFont font = QApplication::font();
    font.setFamilies({ QStringLiteral("Noto Sans CJK SC") });
    QApplication::setFont(font);
}

}
