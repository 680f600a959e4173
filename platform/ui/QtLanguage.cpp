#include "platform/ui/QtLanguage.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QIdentityProxyModel>
#include <QLibraryInfo>
#include <QLocale>
#include <QPointer>
#include <QScreen>
#include <QTranslator>
#include <QTreeView>

#include <algorithm>

namespace platform::ui {

namespace {

    const QLocale& chinese()
    {
        static const QLocale locale(QLocale::Chinese, QLocale::China);
        return locale;
    }

    // The columns of Qt's file list.
    enum Column { Name = 0, Size = 1, Type = 2, Modified = 3 };

    class ChineseFileDetails final : public QIdentityProxyModel {
    public:
        using QIdentityProxyModel::QIdentityProxyModel;

        QVariant data(const QModelIndex& index, int role) const override
        {
            auto* files = qobject_cast<QFileSystemModel*>(sourceModel());
            if (!files || role != Qt::DisplayRole || index.column() == Name)
                return QIdentityProxyModel::data(index, role);
            const QModelIndex source = mapToSource(index);
            const bool folder = files->isDir(source);
            switch (index.column()) {
            case Size:
                if (folder)
                    return QString();
                // As Explorer shows them: whole KB, rounded up.
                return QStringLiteral("%1 KB").arg(
                    chinese().toString((std::max<qint64>(files->size(source), 0) + 1023) / 1024));
            case Type:
                if (folder)
                    return QStringLiteral("文件夹");
                break;
            case Modified:
                return chinese().toString(files->lastModified(source), QLocale::ShortFormat);
            default:
                break;
            }
            return QIdentityProxyModel::data(index, role);
        }

        QVariant headerData(int section, Qt::Orientation orientation, int role) const override
        {
            if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section == Size)
                return QStringLiteral("大小");
            return QIdentityProxyModel::headerData(section, orientation, role);
        }
    };

    // Sizes the detail columns to what they show once a folder's entries are in; the name takes
    // what is left and no less than its header.
    void fitColumns(QTreeView* view)
    {
        QHeaderView* header = view->header();
        header->setStretchLastSection(false);
        int others = 0;
        for (int column : { Size, Type, Modified }) {
            // The wider of what the column's rows and its header need.
            view->resizeColumnToContents(column);
            others += header->sectionSize(column);
        }
        header->resizeSection(
            Name, std::max(header->sectionSizeHint(Name), view->viewport()->width() - others));
    }

}

bool applyChineseQtTexts()
{
    QLocale::setDefault(chinese());
    auto* translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(chinese(), QStringLiteral("qtbase"), QStringLiteral("_"),
            QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    return true;
}

void showChineseFileDetails(QFileDialog& dialog)
{
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setProxyModel(new ChineseFileDetails(&dialog));
    // Room for the four columns beside the places list, within the screen.
    const QSize wanted(760, 480);
    const QRect screen = dialog.screen()->availableGeometry();
    dialog.resize(wanted.boundedTo(screen.size() - QSize(40, 60)).expandedTo(dialog.size()));

    auto* view = dialog.findChild<QTreeView*>(QStringLiteral("treeView"));
    auto* files = dialog.findChild<QFileSystemModel*>();
    if (!view || !files)
        return;
    const QPointer<QTreeView> guarded(view);
    QObject::connect(files, &QFileSystemModel::directoryLoaded, view, [guarded] {
        if (guarded)
            fitColumns(guarded);
    });
}

}
