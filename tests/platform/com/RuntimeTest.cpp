#include "platform/com/ErrorInfo.h"
#include "platform/com/Registry.h"
#include "platform/com/Runtime.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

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
        r.setValue(QStringLiteral("CLSID\\{X}\\InprocServer32"), QStringLiteral("ThreadingModel"), QStringLiteral("Apartment"));
    }));
    const RegistryTree r = Registry::read();
    EXPECT_EQ(r.value(QStringLiteral("demo.thing\\CLSID")), QStringLiteral("{X}"));
    EXPECT_EQ(r.value(QStringLiteral("clsid\\{x}\\inprocserver32"), QStringLiteral("threadingmodel")),
              QStringLiteral("Apartment"));
    EXPECT_TRUE(r.hasKey(QStringLiteral("CLSID")));

    ASSERT_TRUE(Registry::update([](RegistryTree& r) { r.removeKey(QStringLiteral("CLSID\\{x}")); }));
    EXPECT_FALSE(Registry::read().hasKey(QStringLiteral("CLSID")));
    // Written by replacing the file: no work file or lock is left beside it.
    EXPECT_EQ(QDir(dir.filePath(QStringLiteral("store"))).entryList(QDir::Files), QStringList{QStringLiteral("com-registry.json")});
}

TEST_F(StoreFixture, DamagedStoreIsNotOverwritten)
{
    QDir().mkpath(dir.filePath(QStringLiteral("store")));
    QFile f(Registry::storePath());
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{ not json");
    f.close();
    QString error;
    EXPECT_FALSE(Registry::update([](RegistryTree& r) { r.setDefault(QStringLiteral("A"), QStringLiteral("B")); }, &error));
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
        r.setDefault(QStringLiteral("Demo.NoClass\\Clsid"), QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
        r.setDefault(QStringLiteral("Demo.Missing\\Clsid"), QStringLiteral("{11111111-2222-3333-4444-555555555556}"));
        r.setDefault(QStringLiteral("CLSID\\{11111111-2222-3333-4444-555555555556}\\InprocServer32"),
                     dir.filePath(QStringLiteral("gone.so")));
        r.setDefault(QStringLiteral("Demo.Broken\\Clsid"), QStringLiteral("{11111111-2222-3333-4444-555555555557}"));
        r.setDefault(QStringLiteral("CLSID\\{11111111-2222-3333-4444-555555555557}\\InprocServer32"), notALibrary);
    }));
    struct Case {
        const char* progId;
        HRESULT hr;
        const char16_t* description;
    };
    const Case cases[] = {
        {"Demo.Unknown", CO_E_CLASSSTRING, u"无效的类字符串"},
        {"Demo.NoClass", REGDB_E_CLASSNOTREG, u"没有注册类"},
        {"Demo.Missing", ERROR_MOD_NOT_FOUND_HR, u"找不到指定的模块。"},
        {"Demo.Broken", CO_E_ERRORINDLL, u"DLL 映像中有错误"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.progId);
        ComPtr<IDispatch> object;
        EXPECT_EQ(CreateObject(QString::fromLatin1(c.progId), object), c.hr);
        EXPECT_FALSE(object);
        EXPECT_TRUE(pendingDescription().startsWith(QString::fromUtf16(c.description))) << qPrintable(pendingDescription());
    }
}
