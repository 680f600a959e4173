#include "platform/com/Registry.h"

#include "platform/com/FileTrust.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLockFile>
#include <QSaveFile>
#include <QStandardPaths>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::com {

namespace {
    const char* const storeVariable = "PELLORA_COM_REGISTRY";
}

QString RegistryTree::norm(const QString& keyPath)
{
    QString p = keyPath;
    p.replace(u'/', u'\\');
    while (p.endsWith(u'\\'))
        p.chop(1);
    return p.toLower();
}

void RegistryTree::setValue(const QString& keyPath, const QString& name, const QString& value)
{
    Key& key = m_keys[norm(keyPath)];
    if (key.path.isEmpty())
        key.path = keyPath;
    key.values[name.toLower()] = value;
    key.names[name.toLower()] = name;
}

std::optional<QString> RegistryTree::value(const QString& keyPath, const QString& name) const
{
    const auto key = m_keys.find(norm(keyPath));
    if (key == m_keys.end())
        return std::nullopt;
    const auto v = key->values.find(name.toLower());
    if (v == key->values.end())
        return std::nullopt;
    return *v;
}

bool RegistryTree::hasKey(const QString& keyPath) const
{
    const QString n = norm(keyPath);
    if (m_keys.contains(n))
        return true;
    // A key exists while any subkey does, as in the registry.
    for (auto it = m_keys.begin(); it != m_keys.end(); ++it)
        if (it.key().startsWith(n + u'\\'))
            return true;
    return false;
}

bool RegistryTree::removeKey(const QString& keyPath)
{
    const QString n = norm(keyPath);
    bool removed = false;
    for (auto it = m_keys.begin(); it != m_keys.end();) {
        if (it.key() == n || it.key().startsWith(n + u'\\')) {
            it = m_keys.erase(it);
            removed = true;
        } else {
            ++it;
        }
    }
    return removed;
}

QStringList RegistryTree::keyPaths() const
{
    QStringList paths;
    for (const Key& k : m_keys)
        paths << k.path;
    return paths;
}

QByteArray RegistryTree::toJson() const
{
    QJsonArray keys;
    for (const Key& k : m_keys) {
        QJsonObject values;
        for (auto it = k.values.begin(); it != k.values.end(); ++it)
            values.insert(k.names.value(it.key()), *it);
        keys.append(QJsonObject {
            { QStringLiteral("key"), k.path }, { QStringLiteral("values"), values } });
    }
    return QJsonDocument(QJsonObject { { QStringLiteral("keys"), keys } })
        .toJson(QJsonDocument::Indented);
}

std::optional<RegistryTree> RegistryTree::fromJson(const QByteArray& json)
{
    QJsonParseError err;
    const QJsonDocument doc = QJsonDocument::fromJson(json, &err);
    if (err.error != QJsonParseError::NoError || !doc.isObject())
        return std::nullopt;
    RegistryTree tree;
    for (const QJsonValue& k : doc.object().value(QStringLiteral("keys")).toArray()) {
        const QJsonObject o = k.toObject();
        const QString path = o.value(QStringLiteral("key")).toString();
        if (path.isEmpty())
            return std::nullopt;
        const QJsonObject values = o.value(QStringLiteral("values")).toObject();
        Key& key = tree.m_keys[norm(path)];
        key.path = path;
        for (auto it = values.begin(); it != values.end(); ++it) {
            key.values[it.key().toLower()] = it.value().toString();
            key.names[it.key().toLower()] = it.key();
        }
    }
    return tree;
}

QString Registry::storePath()
{
    const QString fromEnv = qEnvironmentVariable(storeVariable);
    if (!fromEnv.isEmpty())
        return fromEnv;
    QString config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    if (config.isEmpty())
        config = QDir::homePath() + QStringLiteral("/.config");
    return config + QStringLiteral("/Pellora/com-registry.json");
}

void Registry::setStorePath(const QString& path)
{
    qputenv(storeVariable, QFile::encodeName(path));
}

std::optional<RegistryTree> Registry::load(HRESULT* code, QString* error)
{
    auto refuse = [&](HRESULT hr, const QString& why) {
        if (code)
            *code = hr;
        if (error)
            *error = why;
        return std::nullopt;
    };
    const QString path = storePath();
    const PathVerdict verdict = judgePath(path);
    switch (verdict.kind) {
    case PathVerdict::Kind::Missing:
        return RegistryTree {};
    case PathVerdict::Kind::Untrusted:
        return refuse(
            E_ACCESSDENIED, QStringLiteral("注册信息不可信（%1）：%2").arg(path, verdict.reason));
    case PathVerdict::Kind::Unusable:
        return refuse(REGDB_E_READREGDB,
            QStringLiteral("无法读取注册信息（%1）：%2").arg(verdict.reason, path));
    case PathVerdict::Kind::Trusted:
        break;
    }
    // Opened without waiting, so that a FIFO or a device found there after all cannot hold the
    // program, and read only when what was opened is a regular file.
    const int fd
        = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return refuse(REGDB_E_READREGDB, QStringLiteral("无法读取注册信息：%1").arg(path));
    struct stat st { };
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)
        || (st.st_uid != ::geteuid() && st.st_uid != 0)) {
        ::close(fd);
        return refuse(REGDB_E_READREGDB,
            QStringLiteral("无法读取注册信息（“%1”不是普通文件。）：%1").arg(path));
    }
    QFile f;
    if (!f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return refuse(REGDB_E_READREGDB, QStringLiteral("无法读取注册信息：%1").arg(path));
    }
    std::optional<RegistryTree> tree = RegistryTree::fromJson(f.readAll());
    if (!tree)
        return refuse(REGDB_E_READREGDB, QStringLiteral("注册信息已损坏：%1").arg(path));
    return tree;
}

RegistryTree Registry::read() { return load().value_or(RegistryTree {}); }

bool Registry::update(const std::function<void(RegistryTree&)>& edit, QString* error)
{
    auto fail = [error](const QString& why) {
        if (error)
            *error = why;
        return false;
    };
    const QString path = storePath();
    if (!QDir().mkpath(QFileInfo(path).absolutePath()))
        return fail(
            QStringLiteral("无法创建注册信息所在的文件夹：%1").arg(QFileInfo(path).absolutePath()));
    QLockFile lock(path + QStringLiteral(".lock"));
    if (!lock.tryLock(10000))
        return fail(QStringLiteral("注册信息被占用：%1").arg(path));

    QString why;
    std::optional<RegistryTree> tree = load(nullptr, &why);
    if (!tree)
        return fail(why);
    edit(*tree);

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(tree->toJson()) < 0 || !out.commit())
        return fail(QStringLiteral("无法写入注册信息：%1").arg(path));
    return true;
}

}
