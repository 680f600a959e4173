#include "app/Windows.h"

#include "app/core/WindowKit.h"
#include "app/core/frmDrExcel.h"
#include "app/core/frmJichu.h"
#include "app/core/frmPsw.h"
#include "app/core/frmSjql.h"
#include "app/core/frmSjys.h"
#include "app/core/frmXNHry.h"
#include "app/core/frmYpgl.h"
#include "app/core/frmZxgl.h"
#include "app/core/frmbackup.h"
#include "app/prescribing/frmCf.h"
#include "app/prescribing/frmKfhj.h"
#include "app/prescribing/frmMzmx.h"
#include "app/prescribing/frmYpxsmx.h"

namespace pellora {

void registerWindows()
{
    kit::registerWindow(QStringLiteral("frmZxgl"),
        { QStringLiteral("Lbmc"), QStringLiteral("frmUp"), QStringLiteral("Upmod") },
        [](QWidget* owner, const kit::OpenArgs& args) {
            // The dictionary window's variables outlive it: they are set before it is made.
            if (args.contains(QStringLiteral("Lbmc")))
                frmZxgl::Lbmc = args.value(QStringLiteral("Lbmc")).toString();
            if (args.contains(QStringLiteral("frmUp")))
                frmZxgl::frmUp = qint16(args.value(QStringLiteral("frmUp")).toInt());
            if (args.contains(QStringLiteral("Upmod")))
                frmZxgl::Upmod = qint16(args.value(QStringLiteral("Upmod")).toInt());
            frmZxgl window(owner);
            kit::openModal(window);
        });
    kit::registerWindow(QStringLiteral("frmYpgl"), { QStringLiteral("PJ_Lx") },
        kit::modalOpener<frmYpgl>([](frmYpgl& window, const kit::OpenArgs& args) {
            window.PJ_Lx = qint16(args.value(QStringLiteral("PJ_Lx")).toInt());
        }));
    kit::registerWindow(QStringLiteral("frmXNHry"),
        { QStringLiteral("PJ_Lx"), QStringLiteral("PJ_Lxt") },
        kit::modalOpener<frmXNHry>([](frmXNHry& window, const kit::OpenArgs& args) {
            window.PJ_Lx = qint16(args.value(QStringLiteral("PJ_Lx")).toInt());
            window.PJ_Lxt = qint16(args.value(QStringLiteral("PJ_Lxt")).toInt());
        }));
    // The import has no public variables: it always opens on the drug target.
    kit::registerWindow(QStringLiteral("frmDrExcel"), {}, kit::modalOpener<frmDrExcel>());
    kit::registerWindow(QStringLiteral("frmJichu"), {}, kit::modalOpener<frmJichu>());
    kit::registerWindow(QStringLiteral("frmPsw"), {}, kit::modalOpener<frmPsw>());
    kit::registerWindow(QStringLiteral("frmKfhj"), {}, kit::modalOpener<frmKfhj>());
    kit::registerWindow(QStringLiteral("frmbackup"), { QStringLiteral("PJ_Lx") },
        kit::modalOpener<frmbackup>([](frmbackup& w, const kit::OpenArgs& args) {
            w.PJ_Lx = qint16(args.value(QStringLiteral("PJ_Lx")).toInt());
        }));
    kit::registerWindow(QStringLiteral("frmSjys"), {}, kit::modalOpener<frmSjys>());
    kit::registerWindow(QStringLiteral("frmSjql"), {}, kit::modalOpener<frmSjql>());
    kit::registerWindow(QStringLiteral("frmCf"), { QStringLiteral("PJ_Lx") },
        kit::modalOpener<frmCf>([](frmCf& window, const kit::OpenArgs& args) {
            window.PJ_Lx = qint16(args.value(QStringLiteral("PJ_Lx")).toInt());
        }));
    kit::registerWindow(QStringLiteral("frmMzmx"), { QStringLiteral("PJ_Lx") },
        kit::modalOpener<frmMzmx>([](frmMzmx& window, const kit::OpenArgs& args) {
            window.PJ_Lx = args.value(QStringLiteral("PJ_Lx")).toString();
        }));
    // Without arguments (the menu item): this month's lines of every patient.
    kit::registerWindow(QStringLiteral("frmYpxsmx"),
        { QStringLiteral("参数"), QStringLiteral("模式") },
        [](QWidget* owner, const kit::OpenArgs& args) {
            frmYpxsmx window(owner);
            window.患者年度药品消费(args.value(QStringLiteral("参数")).toString(),
                qint16(args.value(QStringLiteral("模式")).toInt()));
            platform::ui::execModal(window);
        });
}

}
