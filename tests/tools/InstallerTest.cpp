#include "Installation.h"
#include "TempInstall.h"

#include "app/core/EDclass.h"
#include "app/core/modMain.h"
#include "platform/com/Registry.h"
#include "platform/com/Runtime.h"
#include "platform/ui/TestScript.h"

#include <QCryptographicHash>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <vector>

using namespace Qt::StringLiterals;

namespace {

struct Outcome {
    int exitCode = -1;
    QString output; // standard output and standard error together
};

Outcome runInstaller(const QStringList& args, const QByteArray& input)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(QStringLiteral(PELLORA_INSTALL_TOOL), args);
    p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return { p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
        QString::fromUtf8(p.readAll()) };
}

// What the user types at the installer's terminal once a prompt shows.
struct Typed {
    QByteArray prompt;
    QByteArray keys;
};

// Runs the installer on a pseudo-terminal, as a user at a console does. Each step's keys are typed
// once its prompt has appeared after the previous step's and the terminal no longer echoes, so
// nothing typed is flushed by the installer's switch to hidden input. An installer still running
// after the time allowed is killed and counts as a failure (exit code -1), never a hang.
Outcome runOnTerminal(const QStringList& args, const std::vector<Typed>& steps)
{
    std::vector<QByteArray> argBytes { QByteArrayLiteral(PELLORA_INSTALL_TOOL) };
    for (const QString& a : args)
        argBytes.push_back(a.toUtf8());
    std::vector<char*> argv;
    for (QByteArray& a : argBytes)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int master = -1;
    const pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
    if (pid < 0)
        return { -1, u"forkpty failed"_s };
    if (pid == 0) {
        execv(argv[0], argv.data());
        _exit(127);
    }
    QByteArray out;
    qsizetype seen = 0;
    std::size_t step = 0;
    int status = 0;
    bool exited = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd fd { master, POLLIN, 0 };
        if (poll(&fd, 1, 50) > 0) {
            char buffer[4096];
            const ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0)
                out.append(buffer, n);
        }
        if (!exited && waitpid(pid, &status, WNOHANG) == pid)
            exited = true;
        if (exited) {
            // The rest of the output, until the terminal reports that its other end is gone.
            for (;;) {
                pollfd rest { master, POLLIN, 0 };
                char buffer[4096];
                if (poll(&rest, 1, 200) <= 0)
                    break;
                const ssize_t n = read(master, buffer, sizeof buffer);
                if (n <= 0)
                    break;
                out.append(buffer, n);
            }
            break;
        }
        termios mode {};
        if (step < steps.size() && out.indexOf(steps[step].prompt, seen) >= 0
            && tcgetattr(master, &mode) == 0 && !(mode.c_lflag & ECHO)) {
            seen = out.indexOf(steps[step].prompt, seen) + steps[step].prompt.size();
            const QByteArray& keys = steps[step].keys;
            if (write(master, keys.constData(), std::size_t(keys.size())) != keys.size())
                break;
            ++step;
        }
    }
    if (!exited) {
        kill(pid, SIGKILL);
        waitpid(pid, &status, 0);
    }
    close(master);
    return { exited && WIFEXITED(status) ? WEXITSTATUS(status) : -1, QString::fromUtf8(out) };
}

// Copies the installer, its list of program files and every file on the list to the same places
// under `top`, as if `from` were `top`. Every file on the list must lie inside `from`.
void copyBuildFiles(const QString& from, const QString& top, QString* program)
{
    const QString tools = QFileInfo(QStringLiteral(PELLORA_INSTALL_TOOL)).absolutePath();
    const QString copyTools = top + u'/' + QDir(from).relativeFilePath(tools);
    QDir().mkpath(copyTools);
    ASSERT_TRUE(
        QFile::copy(QStringLiteral(PELLORA_INSTALL_TOOL), copyTools + u"/pellora-install"_s));
    QFile::setPermissions(copyTools + u"/pellora-install"_s,
        QFile::permissions(QStringLiteral(PELLORA_INSTALL_TOOL)));
    ASSERT_TRUE(QFile::copy(tools + u"/program-files.txt"_s, copyTools + u"/program-files.txt"_s));
    QFile list(tools + u"/program-files.txt"_s);
    ASSERT_TRUE(list.open(QIODevice::ReadOnly | QIODevice::Text));
    while (!list.atEnd()) {
        const QString line = QString::fromUtf8(list.readLine()).trimmed();
        const QString source = line.section(u'\t', 0, 0);
        if (source.isEmpty())
            continue;
        ASSERT_FALSE(QDir::isAbsolutePath(source)) << source.toStdString();
        const QString original = QDir::cleanPath(tools + u'/' + source);
        const QString inside = QDir(from).relativeFilePath(original);
        ASSERT_FALSE(inside.startsWith(u"../"_s))
            << source.toStdString() << " lies outside " << from.toStdString();
        const QString target = QDir::cleanPath(copyTools + u'/' + source);
        QDir().mkpath(QFileInfo(target).absolutePath());
        ASSERT_TRUE(QFile::copy(original, target)) << source.toStdString();
        if (program && QFileInfo(source).fileName() == u"Pellora")
            *program = target;
    }
}

QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray folderDigest(const QString& folder)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    for (const QString& rel : { u"pellora.key"_s, u"data/data.edb"_s }) {
        hash.addData(rel.toUtf8());
        hash.addData(fileBytes(folder + u"/"_s + rel));
    }
    return hash.result();
}

// The rows of a statement run through the program's own data layer, each as "a|b|c".
QStringList rowsOf(const QString& sql)
{
    modMain::gSql = sql;
    modMain::OpenSqlRs();
    QStringList rows;
    if (!modMain::gRs || modMain::gRs->State() != platform::ado::adStateOpen)
        return rows;
    for (; !modMain::gRs->eof(); modMain::gRs->MoveNext()) {
        QStringList cells;
        for (int i = 0; i < modMain::gRs->fieldCount(); ++i) {
            const auto v = modMain::gRs->Fields(i).value();
            cells << (v.isNull() ? u"<null>"_s : v.toString());
        }
        rows << cells.join(u'|');
    }
    modMain::CloseRs(modMain::gRs);
    return rows;
}

// Table name -> column names, from a CREATE TABLE script of either storage.
QMap<QString, QStringList> tablesOf(const QString& script)
{
    QMap<QString, QStringList> tables;
    static const QRegularExpression table(u"CREATE TABLE (?:dbo\\.)?(\\w+) \\(([^;]*?)\\n\\);"_s);
    static const QRegularExpression column(
        u"^\\s+\\[?([^\\s\\]]+)\\]?\\s"_s, QRegularExpression::MultilineOption);
    for (auto t = table.globalMatch(script); t.hasNext();) {
        const auto m = t.next();
        QStringList cols;
        for (auto c = column.globalMatch(m.captured(2)); c.hasNext();)
            cols << c.next().captured(1);
        tables.insert(m.captured(1), cols);
    }
    return tables;
}

class InstallerTest : public ::testing::Test {
protected:
    // The installer registers the report server; keep that out of the user's own store.
    void SetUp() override
    {
        previousStore = qgetenv("PELLORA_COM_REGISTRY");
        platform::com::Registry::setStorePath(parent.path() + u"/com-registry.json"_s);
    }
    void TearDown() override
    {
        qputenv("PELLORA_COM_REGISTRY", previousStore);
        modMain::gRs.reset();
        modMain::gConn.reset();
        modMain::gDbPassword.clear();
        modMain::SetProgramFolder({});
    }
    QTemporaryDir parent;
    QByteArray previousStore;
};

TEST_F(InstallerTest, CreatesACompleteEncryptedInstallation)
{
    const QString dir = parent.path() + u"/诊所"_s;
    const QString password = u"门诊-Pass;1"_s;
    const Outcome run
        = runInstaller({ u"--dir"_s, dir, u"--user"_s, u"张医生"_s }, password.toUtf8() + "\n");
    ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();

    for (const QString& sub : { u"data"_s, u"Databackup"_s, u"报表"_s, u"template"_s })
        EXPECT_TRUE(QFileInfo(dir + u"/"_s + sub).isDir()) << sub.toStdString();
    for (const auto& f :
        install::programFiles(QFileInfo(QStringLiteral(PELLORA_INSTALL_TOOL)).absolutePath()
            + u"/program-files.txt"_s)) {
        const QString installed = dir + u"/"_s + f.folder + u"/"_s + QFileInfo(f.source).fileName();
        EXPECT_EQ(fileBytes(installed), fileBytes(f.source)) << installed.toStdString();
    }
    EXPECT_EQ(QDir(dir + u"/data"_s).entryList(QDir::Files), QStringList { u"data.edb"_s });

    const QString keyFile = dir + u"/pellora.key"_s;
    struct stat st { };
    ASSERT_EQ(::stat(QFile::encodeName(keyFile).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const QByteArray key = fileBytes(keyFile).trimmed();
    EXPECT_TRUE(QRegularExpression(u"^[0-9a-f]{64}$"_s).match(QString::fromLatin1(key)).hasMatch());
    EXPECT_FALSE(run.output.toUtf8().contains(key));
    EXPECT_FALSE(run.output.contains(password));

    const QByteArray db = fileBytes(dir + u"/data/data.edb"_s);
    ASSERT_GT(db.size(), 1024);
    EXPECT_FALSE(db.startsWith("SQLite format 3"));
    for (const QString& plain : { u"村卫生室"_s, u"张医生"_s, u"药品类别"_s, u"pbkdf2"_s })
        EXPECT_FALSE(db.contains(plain.toUtf8())) << plain.toStdString();

    platform::ui::TestScript script; // any connection question fails the test
    modMain::SetProgramFolder(dir);
    modMain::gDbPassword = EDclass::mySys(1);
    EXPECT_EQ(
        rowsOf(u"select 数据库类型, SqlIP, SqlName, SqlUser, SqlPass from PJ_Sys where 编号=1"_s),
        QStringList { u"0||||"_s });

    modMain::gSql = u"select * from PJ_Conn where 编号=1"_s;
    modMain::OpenSqlRs();
    ASSERT_TRUE(modMain::gRs->State() == platform::ado::adStateOpen);
    ASSERT_EQ(modMain::gRs->RecordCount(), 1);
    for (int i = 0; i < modMain::gRs->fieldCount(); ++i) {
        const auto v = modMain::gRs->Fields(i).value();
        EXPECT_FALSE(v.isNull() || v.toString().isEmpty()) << "PJ_Conn field " << i;
    }
    EXPECT_EQ(modMain::gRs->Fields(u"建账日期"_s).value().toDate().date(), QDate::currentDate());
    modMain::CloseRs(modMain::gRs);

    EXPECT_EQ(rowsOf(u"select 名称, 类别 from PJ_Zxlb order by 类别"_s),
        (QStringList { u"药品类别|1"_s, u"药品规格|2"_s, u"单位|3"_s, u"村组|4"_s, u"常用医嘱|5"_s,
            u"疾病名称|6"_s }));

    const QStringList users = rowsOf(u"select 编号, 名称, 密码 from PJ_Admin"_s);
    ASSERT_EQ(users.size(), 1);
    const QStringList user = users[0].split(u'|');
    EXPECT_EQ(user[0], u"1"_s);
    EXPECT_EQ(user[1], u"张医生"_s);
    const auto check = EDclass::CheckPassword(password, user[2]);
    EXPECT_TRUE(check.matches);
    EXPECT_FALSE(check.legacy);

    for (const QString& table : tablesOf(install::schemaSql()).keys())
        EXPECT_EQ(rowsOf(u"select count(*) from "_s + table).size(), 1) << table.toStdString();
    EXPECT_EQ(script.boxes().size(), 0);

    // Printing creates the report server by its identifier: it must come from this installation.
    const QString library = dir + u"/libVexaprint.so"_s;
    if (QFileInfo::exists(library)) {
        platform::com::CLSID clsid {};
        ASSERT_EQ(
            platform::com::CLSIDFromProgID(u"Vexaprint.Vexa_Fr"_s, clsid), platform::com::S_OK);
        const auto registered = platform::com::Registry::read().value(
            u"CLSID\\{0AED5E2C-92ED-41A0-922C-A2A65E245B90}\\InprocServer32"_s);
        ASSERT_TRUE(registered.has_value());
        EXPECT_EQ(
            QFileInfo(*registered).canonicalFilePath(), QFileInfo(library).canonicalFilePath());
        platform::com::ComPtr<platform::com::IDispatch> server;
        EXPECT_EQ(platform::com::CreateObject(u"Vexaprint.Vexa_Fr"_s, server), platform::com::S_OK);
    }
}

TEST_F(InstallerTest, RefusesToOverwriteAnExistingInstallation)
{
    const QString dir = parent.path() + u"/inst"_s;
    ASSERT_EQ(runInstaller({ u"--dir"_s, dir, u"--user"_s, u"a"_s }, "first\n").exitCode, 0);
    const QByteArray before = folderDigest(dir);

    const Outcome again = runInstaller({ u"--dir"_s, dir, u"--user"_s, u"b"_s }, "second\n");
    EXPECT_NE(again.exitCode, 0);
    EXPECT_TRUE(again.output.contains(u"installation already"_s)) << again.output.toStdString();
    EXPECT_EQ(folderDigest(dir), before);

    // A folder with other files is not an installation either, and is left alone as well.
    const QString other = parent.path() + u"/other"_s;
    QDir().mkpath(other);
    QFile note(other + u"/note.txt"_s);
    ASSERT_TRUE(note.open(QIODevice::WriteOnly));
    note.close();
    EXPECT_NE(runInstaller({ u"--dir"_s, other, u"--user"_s, u"a"_s }, "x\n").exitCode, 0);
    EXPECT_EQ(QDir(other).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList { u"note.txt"_s });
}

TEST_F(InstallerTest, LeavesNothingBehindWhenItFails)
{
    const QString dir = parent.path() + u"/inst"_s;
    const Outcome run = runInstaller({ u"--dir"_s, dir, u"--user"_s, u"a"_s }, "");
    EXPECT_NE(run.exitCode, 0);
    EXPECT_EQ(QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList {});

    const auto missing
        = QList<install::ProgramFile> { { parent.path() + u"/never-built"_s, u"."_s } };
    EXPECT_THROW(
        install::createInstallation(dir, { u"a"_s, u"x"_s }, missing), install::InstallError);
    EXPECT_EQ(QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
        QStringList {});
}

// The report server is registered where the installation ends up; when that fails, the new
// installation goes again and a later run starts from the same clean state.
TEST_F(InstallerTest, FailedRegistrationLeavesNoHalfInstallation)
{
    QString realServer;
    for (const auto& f :
        install::programFiles(QFileInfo(QStringLiteral(PELLORA_INSTALL_TOOL)).absolutePath()
            + u"/program-files.txt"_s))
        if (QFileInfo(f.source).fileName() == u"libVexaprint.so"_s)
            realServer = f.source;
    const QString notALibrary = parent.path() + u"/build/libVexaprint.so"_s;
    QDir().mkpath(parent.path() + u"/build"_s);
    QFile junk(notALibrary);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("not a shared library");
    junk.close();

    struct Case {
        const char* name;
        QString server;
        QByteArray store; // empty: no store yet
        bool emptyFolderFirst;
    };
    const Case cases[] = {
        { "server library that does not load", notALibrary, {}, false },
        { "server library that does not load, into an empty folder", notALibrary, {}, true },
        { "damaged registration store", realServer, "{ not json", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.server.isEmpty())
            continue; // this build makes no report server
        const QString dir = parent.path() + u"/inst"_s;
        if (c.emptyFolderFirst)
            QDir().mkpath(dir);
        QFile store(platform::com::Registry::storePath());
        if (!c.store.isEmpty()) {
            ASSERT_TRUE(store.open(QIODevice::WriteOnly | QIODevice::Truncate));
            store.write(c.store);
            store.close();
        }
        const QStringList before
            = QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);

        EXPECT_THROW(install::createInstallation(dir, { u"a"_s, u"x"_s }, { { c.server, u"."_s } }),
            install::InstallError);
        EXPECT_EQ(
            QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            before);
        EXPECT_EQ(QFileInfo(dir).isDir(), c.emptyFolderFirst);
        EXPECT_TRUE(QDir(dir).isEmpty());
        QDir().rmdir(dir);
        store.remove();
    }
}

TEST_F(InstallerTest, RefusesUsersWhoseNamesDifferOnlyInLetterCase)
{
    const QString file = parent.path() + u"/data.edb"_s;
    EXPECT_THROW(install::createDatabase(file, install::newDatabaseKey(),
                     { { u"Admin"_s, u"x"_s }, { u"张医生"_s, u"y"_s }, { u"ADMIN"_s, u"z"_s } }),
        install::InstallError);
    EXPECT_FALSE(QFileInfo::exists(file));
}

TEST_F(InstallerTest, UpdateReplacesProgramFilesAndKeepsTheData)
{
    const QString build = parent.path() + u"/build"_s;
    QDir().mkpath(build);
    auto writeFile = [](const QString& path, const QByteArray& text) {
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(text);
    };
    writeFile(build + u"/Pellora"_s, "program 1");
    writeFile(build + u"/Chufangqian.fr3"_s, "<template/>");
    const QString manifest = build + u"/program-files.txt"_s;
    writeFile(manifest,
        (build + u"/Pellora\t.\n"_s + build + u"/Chufangqian.fr3\ttemplate\n"_s).toUtf8());
    const auto files = install::programFiles(manifest);
    ASSERT_EQ(files.size(), 2);

    const QString dir = parent.path() + u"/inst"_s;
    install::createInstallation(dir, { u"a"_s, TempInstall::hashed(u"pw"_s) }, files);
    EXPECT_EQ(fileBytes(dir + u"/Pellora"_s), QByteArray("program 1"));
    EXPECT_EQ(fileBytes(dir + u"/template/Chufangqian.fr3"_s), QByteArray("<template/>"));

    const QByteArray data = folderDigest(dir);
    QFile running(dir + u"/Pellora"_s);
    ASSERT_TRUE(running.open(QIODevice::ReadOnly)); // a program still running from the old copy
    writeFile(build + u"/Pellora"_s, "program 2");
    install::updateInstallation(dir, files);
    EXPECT_EQ(fileBytes(dir + u"/Pellora"_s), QByteArray("program 2"));
    EXPECT_EQ(running.readAll(), QByteArray("program 1"));
    EXPECT_EQ(folderDigest(dir), data);

    EXPECT_THROW(install::updateInstallation(build, files), install::InstallError);
    EXPECT_NE(runInstaller({ u"--update"_s, build }, {}).exitCode, 0);
}

// Two installations on one account share the registration store, and the last one installed or
// refreshed names its own server there. Once the other is gone, refreshing this one or registering
// its library by hand with the tool the build makes names this one's library again.
TEST_F(InstallerTest, RefreshOrTheRegistrationToolTakesTheServerBackFromAnotherInstallation)
{
    const QString first = parent.path() + u"/first"_s;
    const QString second = parent.path() + u"/second"_s;
    for (const QString& dir : { first, second }) {
        const Outcome run = runInstaller({ u"--dir"_s, dir, u"--user"_s, u"admin"_s }, "pw\n");
        ASSERT_EQ(run.exitCode, 0) << run.output.toStdString();
    }
    if (!QFileInfo::exists(first + u"/libVexaprint.so"_s))
        GTEST_SKIP() << "the report server is not built";
    const QString key = u"CLSID\\{0AED5E2C-92ED-41A0-922C-A2A65E245B90}\\InprocServer32"_s;
    const auto registered = [&] {
        return QFileInfo(platform::com::Registry::read().value(key).value_or(QString()))
            .absoluteFilePath();
    };
    EXPECT_EQ(registered(), second + u"/libVexaprint.so"_s);
    ASSERT_TRUE(QDir(second).removeRecursively());

    const Outcome update = runInstaller({ u"--update"_s, first }, {});
    ASSERT_EQ(update.exitCode, 0) << update.output.toStdString();
    EXPECT_EQ(registered(), first + u"/libVexaprint.so"_s);

    ASSERT_TRUE(platform::com::Registry::update([&](platform::com::RegistryTree& tree) {
        tree.setDefault(key, second + u"/libVexaprint.so"_s);
    }));
    QProcess tool;
    tool.setProcessChannelMode(QProcess::MergedChannels);
    tool.start(QStringLiteral(PELLORA_REGSVR_TOOL), { first + u"/libVexaprint.so"_s });
    ASSERT_TRUE(tool.waitForFinished(60000));
    EXPECT_EQ(tool.exitCode(), 0) << tool.readAll().toStdString();
    EXPECT_EQ(registered(), first + u"/libVexaprint.so"_s);
}

// An installation made before an index joined the schema gets it from the update; a second update
// finds nothing to do and leaves the data as they are.
TEST_F(InstallerTest, UpdateBringsAnOlderDatabasesIndexesUpToTheSchema)
{
    const QString build = parent.path() + u"/build"_s;
    QDir().mkpath(build);
    QFile program(build + u"/Pellora"_s);
    ASSERT_TRUE(program.open(QIODevice::WriteOnly));
    program.close();
    const QList<install::ProgramFile> files { { build + u"/Pellora"_s, u"."_s } };
    const QString dir = parent.path() + u"/inst"_s;
    install::createInstallation(dir, { u"a"_s, TempInstall::hashed(u"pw"_s) }, files);

    modMain::SetProgramFolder(dir);
    QString fault;
    modMain::gDbPassword = EDclass::mySys(1, &fault);
    ASSERT_FALSE(modMain::gDbPassword.isEmpty()) << fault.toStdString();
    const QString list
        = u"select name from sqlite_master where type='index' and sql is not null order by name"_s;
    const QStringList all = rowsOf(list);
    EXPECT_EQ(all,
        (QStringList { u"PJ_Cfmx_处方编号"_s, u"PJ_Sfjl_门诊编号"_s, u"PJ_mzjl_就诊日期"_s,
            u"PJ_mzjl_门诊编号"_s }));
    for (const QString& name : all)
        rowsOf(u"drop index "_s + name);
    modMain::CloseDb();
    platform::ado::Connection::releasePool();
    ASSERT_EQ(rowsOf(list), QStringList());
    modMain::CloseDb();
    platform::ado::Connection::releasePool();

    EXPECT_EQ(runInstaller({ u"--update"_s, dir }, {}).exitCode, 0);
    EXPECT_EQ(rowsOf(list), all);
    modMain::CloseDb();
    platform::ado::Connection::releasePool();
    const QByteArray data = folderDigest(dir);
    install::updateInstallation(dir, files);
    EXPECT_EQ(folderDigest(dir), data);
    EXPECT_EQ(rowsOf(list), all);
}

TEST_F(InstallerTest, BuildFolderCopiedAloneInstallsItsOwnFiles)
{
    // Only the build folder goes elsewhere: nothing of the source tree is beside it. The program is
    // marked so the copy's file can be told apart from the original's.
    const QString copy = parent.path() + u"/moved/build"_s;
    QString program;
    copyBuildFiles(QStringLiteral(PELLORA_BUILD_DIR), copy, &program);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_FALSE(program.isEmpty());
    QFile marked(program);
    ASSERT_TRUE(marked.open(QIODevice::Append));
    marked.write("copied build folder");
    marked.close();

    const QString dir = parent.path() + u"/inst"_s;
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    const QString tools = QFileInfo(QStringLiteral(PELLORA_INSTALL_TOOL)).absolutePath();
    p.start(copy + u'/' + QDir(QStringLiteral(PELLORA_BUILD_DIR)).relativeFilePath(tools)
            + u"/pellora-install"_s,
        { u"--dir"_s, dir, u"--user"_s, u"admin"_s });
    p.write("secret\n");
    p.closeWriteChannel();
    ASSERT_TRUE(p.waitForFinished(60000));
    ASSERT_EQ(p.exitCode(), 0) << p.readAll().toStdString();
    EXPECT_EQ(fileBytes(dir + u"/Pellora"_s), fileBytes(program));
    for (const QString& name : { u"Chufangqian.fr3"_s, u"Chufangqian_q.fr3"_s }) {
        const QByteArray source
            = fileBytes(QStringLiteral(PELLORA_SOURCE_DIR) + u"/template/"_s + name);
        ASSERT_FALSE(source.isEmpty()) << name.toStdString();
        EXPECT_EQ(fileBytes(dir + u"/template/"_s + name), source) << name.toStdString();
    }
}

// Ctrl-D at a password prompt is the user saying no: the installer says so and ends at once,
// without a loop over an input that is gone, and leaves no folder behind.
TEST_F(InstallerTest, EndOfInputAtThePasswordPromptCancels)
{
    struct Case {
        const char* name;
        std::vector<Typed> steps;
        int empties; // "must not be empty" complaints expected
    };
    const Case cases[] = {
        { "at the first prompt", { { "Password for admin: ", "\x04" } }, 0 },
        { "at the repeat", { { "Password for admin: ", "secret\n" }, { "Again: ", "\x04" } }, 0 },
        { "after an empty line",
            { { "Password for admin: ", "\n" }, { "Password for admin: ", "\x04" } }, 1 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString dir = parent.path() + u"/inst"_s;
        const Outcome run = runOnTerminal({ u"--dir"_s, dir, u"--user"_s, u"admin"_s }, c.steps);
        EXPECT_EQ(run.exitCode, 1) << run.output.toStdString();
        EXPECT_TRUE(run.output.contains(u"cancelled"_s)) << run.output.toStdString();
        EXPECT_EQ(run.output.count(u"The password must not be empty."_s), c.empties);
        EXPECT_FALSE(run.output.contains(u"secret"_s));
        EXPECT_EQ(
            QDir(parent.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
            QStringList {});
    }

    // The same terminal with a password typed twice installs.
    const QString dir = parent.path() + u"/inst"_s;
    const Outcome run = runOnTerminal({ u"--dir"_s, dir, u"--user"_s, u"admin"_s },
        { { "Password for admin: ", "secret\n" }, { "Again: ", "secret\n" } });
    EXPECT_EQ(run.exitCode, 0) << run.output.toStdString();
    EXPECT_FALSE(run.output.contains(u"secret"_s));
    EXPECT_TRUE(QFileInfo::exists(dir + u"/data/data.edb"_s));
}

TEST(SchemaScripts, SqlServerScriptHasTheSameTablesAndColumns)
{
    QFile server(QStringLiteral(PELLORA_SCHEMA_DIR "/schema-sqlserver.sql"));
    ASSERT_TRUE(server.open(QIODevice::ReadOnly));
    auto fileTables = tablesOf(install::schemaSql());
    const auto serverTables = tablesOf(QString::fromUtf8(server.readAll()));
    EXPECT_EQ(fileTables.size(), 12);
    fileTables.remove(u"PJ_Sys"_s); // lives only in each installation's local file
    EXPECT_EQ(serverTables, fileTables);
}

}
