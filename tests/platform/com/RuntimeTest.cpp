#include "platform/com/Runtime.h"
#include "platform/com/ErrorInfo.h"
#include "platform/com/Registry.h"

#include "Probe.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace platform::com;

namespace {

struct StoreFixture : ::testing::Test {
    StoreFixture()
    {
        previous = qgetenv("PELLORA_COM_REGISTRY");
        Registry::setStorePath(dir.filePath(QStringLiteral("store/com-registry.json")));
    }
    ~StoreFixture() override { qputenv("PELLORA_COM_REGISTRY", previous); }

    QString pendingDescription()
    {
        ExcepInfo e;
        fillExcepInfo(S_OK, e);
        return e.bstrDescription;
    }

    QTemporaryDir dir;
    QByteArray previous;
};

}

TEST_F(StoreFixture, KeysAndValuesIgnoreLetterCase)
{
    ASSERT_TRUE(Registry::update([](RegistryTree& r) {
        r.setDefault(QStringLiteral("Demo.Thing\\Clsid"), QStringLiteral("{X}"));
        r.setValue(QStringLiteral("CLSID\\{X}\\InprocServer32"), QStringLiteral("ThreadingModel"),
            QStringLiteral("Apartment"));
    }));
    const RegistryTree r = Registry::read();
    EXPECT_EQ(r.value(QStringLiteral("demo.thing\\CLSID")), QStringLiteral("{X}"));
    EXPECT_EQ(
        r.value(QStringLiteral("clsid\\{x}\\inprocserver32"), QStringLiteral("threadingmodel")),
        QStringLiteral("Apartment"));
    EXPECT_TRUE(r.hasKey(QStringLiteral("CLSID")));

    ASSERT_TRUE(
        Registry::update([](RegistryTree& r) { r.removeKey(QStringLiteral("CLSID\\{x}")); }));
    EXPECT_FALSE(Registry::read().hasKey(QStringLiteral("CLSID")));
    // Written by replacing the file: no work file or lock is left beside it.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("store"))).entryList(QDir::Files),
        QStringList { QStringLiteral("com-registry.json") });
}

TEST_F(StoreFixture, DamagedStoreIsNotOverwritten)
{
    QDir().mkpath(dir.filePath(QStringLiteral("store")));
    QFile f(Registry::storePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{ not json");
    f.close();
    QString error;
    EXPECT_FALSE(Registry::update(
        [](RegistryTree& r) { r.setDefault(QStringLiteral("A"), QStringLiteral("B")); }, &error));
    EXPECT_FALSE(error.isEmpty());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), QByteArray("{ not json"));
}

TEST_F(StoreFixture, CreationFailuresGiveTheStandardCodes)
{
    const QString notALibrary = dir.filePath(QStringLiteral("plain.so"));
    QFile f(notALibrary);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("this is not a shared library");
    f.close();
    ASSERT_TRUE(Registry::update([&](RegistryTree& r) {
        r.setDefault(QStringLiteral("Demo.NoClass\\Clsid"),
            QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
        r.setDefault(QStringLiteral("Demo.Missing\\Clsid"),
            QStringLiteral("{11111111-2222-3333-4444-555555555556}"));
        r.setDefault(
            QStringLiteral("CLSID\\{11111111-2222-3333-4444-555555555556}\\InprocServer32"),
            dir.filePath(QStringLiteral("gone.so")));
        r.setDefault(QStringLiteral("Demo.Broken\\Clsid"),
            QStringLiteral("{11111111-2222-3333-4444-555555555557}"));
        r.setDefault(
            QStringLiteral("CLSID\\{11111111-2222-3333-4444-555555555557}\\InprocServer32"),
            notALibrary);
    }));
    struct Case {
        const char* progId;
        HRESULT hr;
        const char16_t* description;
    };
    const Case cases[] = {
        { "Demo.Unknown", CO_E_CLASSSTRING, u"无效的类字符串" },
        { "Demo.NoClass", REGDB_E_CLASSNOTREG, u"没有注册类" },
        { "Demo.Missing", ERROR_MOD_NOT_FOUND_HR, u"找不到指定的模块。" },
        { "Demo.Broken", CO_E_ERRORINDLL, u"DLL 映像中有错误" },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progId);
        ComPtr<IDispatch> object;
        EXPECT_EQ(CreateObject(QString::fromLatin1(c.progId), object), c.hr);
        EXPECT_FALSE(object);
        EXPECT_TRUE(pendingDescription().startsWith(QString::fromUtf16(c.description)))
            << qPrintable(pendingDescription());
    }
}

// A registered library runs with the program's rights, so one that another user could have put in
// place, or one found through the current folder, is never loaded.
TEST_F(StoreFixture, LibraryOthersCouldHavePutThereIsNotLoaded)
{
    const QString clsid = QStringLiteral("{11111111-2222-3333-4444-555555555558}");
    struct Case {
        const char* name;
        HRESULT hr;
        bool loads;
        std::function<QString(const Probe&)> arrange; // gives the path to register
    };
    const Case cases[] = {
        { "library of this user, in a folder of its own", ERROR_PROC_NOT_FOUND_HR, true,
            [](const Probe& p) { return p.library(); } },
        { "library anyone may write", E_ACCESSDENIED, false,
            [](const Probe& p) {
                ::chmod(QFile::encodeName(p.library()).constData(), 0666);
                return p.library();
            } },
        { "folder anyone may write", E_ACCESSDENIED, false,
            [](const Probe& p) {
                ::chmod(QFile::encodeName(p.folder()).constData(), 0777);
                return p.library();
            } },
        { "link to a library anyone may write", E_ACCESSDENIED, false,
            [this](const Probe& p) {
                ::chmod(QFile::encodeName(p.library()).constData(), 0666);
                const QString link = dir.filePath(QStringLiteral("link.so"));
                QFile::remove(link);
                QFile::link(p.library(), link);
                return link;
            } },
        { "path relative to the current folder", REGDB_E_INVALIDVALUE, false,
            [](const Probe& p) {
                QDir::setCurrent(p.folder());
                return QStringLiteral("libprobe.so");
            } },
    };
    const QString startFolder = QDir::currentPath();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Probe probe;
        const QString registered = c.arrange(probe);
        ASSERT_TRUE(Registry::update([&](RegistryTree& r) {
            r.setDefault(QStringLiteral("Demo.Probe\\Clsid"), clsid);
            r.setDefault(QStringLiteral("CLSID\\%1\\InprocServer32").arg(clsid), registered);
        }));
        ComPtr<IDispatch> object;
        EXPECT_EQ(CreateObject(QStringLiteral("Demo.Probe"), object), c.hr)
            << qPrintable(pendingDescription());
        EXPECT_EQ(probe.loaded(), c.loads);
        QDir::setCurrent(startFolder);
        ::chmod(QFile::encodeName(probe.folder()).constData(), 0700);
    }
}

// Only root can hand a file to another user; elsewhere the case cannot be set up.
TEST_F(StoreFixture, LibraryOfAnotherUserIsNotLoaded)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the library to another user";
    Probe probe;
    ASSERT_EQ(::chown(QFile::encodeName(probe.library()).constData(), 65534, 65534), 0);
    ASSERT_TRUE(Registry::update([&](RegistryTree& r) {
        r.setDefault(QStringLiteral("Demo.Probe\\Clsid"),
            QStringLiteral("{11111111-2222-3333-4444-555555555559}"));
        r.setDefault(
            QStringLiteral("CLSID\\{11111111-2222-3333-4444-555555555559}\\InprocServer32"),
            probe.library());
    }));
    ComPtr<IDispatch> object;
    EXPECT_EQ(CreateObject(QStringLiteral("Demo.Probe"), object), E_ACCESSDENIED);
    EXPECT_TRUE(pendingDescription().contains(QStringLiteral("属于其他用户")))
        << qPrintable(pendingDescription());
    EXPECT_FALSE(probe.loaded());
}

// A store that is damaged says so, instead of reading as empty ("无效的类字符串"); one that another
// user could have written is not read at all, and not written over either.
TEST_F(StoreFixture, StoreThatIsDamagedOrThatOthersCouldWriteIsReportedAsSuch)
{
    Probe probe;
    ASSERT_TRUE(Registry::update([&](RegistryTree& r) {
        r.setDefault(QStringLiteral("Demo.Probe\\Clsid"),
            QStringLiteral("{11111111-2222-3333-4444-55555555555a}"));
        r.setDefault(
            QStringLiteral("CLSID\\{11111111-2222-3333-4444-55555555555a}\\InprocServer32"),
            probe.library());
    }));
    const QByteArray store = QFile::encodeName(Registry::storePath());
    const QByteArray folder = QFile::encodeName(QFileInfo(Registry::storePath()).absolutePath());
    struct Case {
        const char* name;
        HRESULT hr;
        const char16_t* says;
        std::function<void()> arrange;
        std::function<void()> undo;
    };
    const Case cases[] = {
        { "store anyone may write", E_ACCESSDENIED, u"注册信息不可信",
            [&] { ::chmod(store.constData(), 0666); }, [&] { ::chmod(store.constData(), 0644); } },
        { "store folder anyone may write", E_ACCESSDENIED, u"注册信息不可信",
            [&] { ::chmod(folder.constData(), 0777); },
            [&] { ::chmod(folder.constData(), 0755); } },
        { "damaged store", REGDB_E_READREGDB, u"注册信息已损坏",
            [&] {
                QFile f(Registry::storePath());
                ASSERT_TRUE(f.open(QIODevice::ReadWrite));
                f.resize(f.size() / 2);
            },
            [] {} },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        QFile f(Registry::storePath());
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray before = f.readAll();
        f.close();
        ComPtr<IDispatch> object;
        EXPECT_EQ(CreateObject(QStringLiteral("Demo.Probe"), object), c.hr);
        EXPECT_TRUE(pendingDescription().contains(QString::fromUtf16(c.says)))
            << qPrintable(pendingDescription());
        QString error;
        EXPECT_FALSE(Registry::update(
            [](RegistryTree& r) { r.setDefault(QStringLiteral("A"), QStringLiteral("B")); },
            &error));
        EXPECT_TRUE(error.contains(Registry::storePath())) << qPrintable(error);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        EXPECT_EQ(f.readAll(), before);
        f.close();
        c.undo();
    }
    EXPECT_FALSE(probe.loaded());
}

// The store is judged entry by entry on the way to it: a link that another user put in a folder
// everyone may write (as the system's temporary folder) is theirs, whatever it points to; a FIFO
// never holds CreateObject; a loop of links is named as one.
TEST_F(StoreFixture, StoreOnAPathThatIsNoTrustedRegularFileIsNamedForWhatItIs)
{
    Probe probe;
    ASSERT_TRUE(Registry::update([&](RegistryTree& r) {
        r.setDefault(QStringLiteral("Demo.Probe\\Clsid"),
            QStringLiteral("{11111111-2222-3333-4444-55555555555b}"));
        r.setDefault(
            QStringLiteral("CLSID\\{11111111-2222-3333-4444-55555555555b}\\InprocServer32"),
            probe.library());
    }));
    const QString store = Registry::storePath();
    const QString shared = dir.filePath(QStringLiteral("shared"));
    ASSERT_TRUE(QDir().mkpath(shared));
    ::chmod(QFile::encodeName(shared).constData(), 01777);
    const QString link = shared + QStringLiteral("/com-registry.json");
    const bool root = ::geteuid() == 0;
    struct Case {
        const char* name;
        HRESULT hr;
        const char16_t* says;
        std::function<QString()> arrange; // gives the store path
    };
    const Case cases[] = {
        { "this user's link in a sticky folder", ERROR_PROC_NOT_FOUND_HR, u"",
            [&] {
                QFile::remove(link);
                EXPECT_TRUE(QFile::link(store, link));
                return link;
            } },
        { "another user's link in a sticky folder", E_ACCESSDENIED, u"属于其他用户",
            [&] {
                QFile::remove(link);
                EXPECT_TRUE(QFile::link(store, link));
                if (root) {
                    EXPECT_EQ(::lchown(QFile::encodeName(link).constData(), 65534, 65534), 0);
                }
                return link;
            } },
        { "a FIFO", REGDB_E_READREGDB, u"不是普通文件",
            [&] {
                const QString fifo = dir.filePath(QStringLiteral("fifo.json"));
                EXPECT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
                return fifo;
            } },
        { "a loop of links", REGDB_E_READREGDB, u"循环的符号链接",
            [&] {
                const QString a = dir.filePath(QStringLiteral("a.json"));
                const QString b = dir.filePath(QStringLiteral("b.json"));
                EXPECT_TRUE(QFile::link(b, a));
                EXPECT_TRUE(QFile::link(a, b));
                return a;
            } },
        { "a folder", REGDB_E_READREGDB, u"不是普通文件", [&] { return shared; } },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (!root && c.hr == E_ACCESSDENIED)
            continue; // only root can hand a link to another user
        const QString path = c.arrange();
        Registry::setStorePath(path);
        // Run aside, so that a read that waits on a FIFO fails the case instead of the run.
        auto created = std::async(std::launch::async, [] {
            ComPtr<IDispatch> object;
            const HRESULT hr = CreateObject(QStringLiteral("Demo.Probe"), object);
            ExcepInfo e;
            fillExcepInfo(S_OK, e);
            return std::make_pair(hr, e.bstrDescription);
        });
        if (created.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "CreateObject waits on the store";
            ::close(::open(QFile::encodeName(path).constData(), O_WRONLY | O_NONBLOCK));
        }
        const auto [hr, says] = created.get();
        EXPECT_EQ(hr, c.hr) << qPrintable(says);
        EXPECT_TRUE(says.contains(QString::fromUtf16(c.says))) << qPrintable(says);
        if (c.hr != ERROR_PROC_NOT_FOUND_HR) {
            EXPECT_TRUE(says.contains(path)) << qPrintable(says);
        }
    }
    Registry::setStorePath(store);
}
