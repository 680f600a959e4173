#include "platform/ado/Connection.h"

#include "platform/ado/ConnectionOptions.h"
#include "platform/ado/Engine.h"
#include "platform/ado/OdbcEngine.h"
#include "platform/ado/SqliteEngine.h"
#include "platform/vb/VbError.h"

#include <QStringList>

#include <algorithm>
#include <cstdlib>
#include <mutex>
#include <vector>

namespace platform::ado {

namespace {

    std::vector<ProviderFactory>& providers()
    {
        static std::vector<ProviderFactory> list;
        return list;
    }

    QString nativePath(QString path)
    {
        // Connection strings written the Windows way still name the same file here.
        path.replace(u'\\', u'/');
        return path;
    }

    // The connection string as the installed FreeTDS reads it: a value in braces runs to the first
    // "};" or the end, and "}}" stays two braces. So a value with "}" goes plain when it holds no
    // ";", in braces otherwise; one holding "};" cannot be carried at all and is refused. The ODBC
    // engine then judges the whole string as the driver manager reads it.
    QString freeTdsString(const std::vector<std::pair<QString, QString>>& pairs)
    {
        QStringList parts;
        for (const auto& [key, value] : pairs) {
            const bool special
                = value.contains(u';') || value.startsWith(u'{') || value.trimmed() != value;
            if (value.contains(QLatin1String("};")))
                throw VbError(vberr::InvalidProcedureCall,
                    QStringLiteral("连接字符串的值“%1”含有 SQL Server 驱动程序无法接受的“};”。")
                        .arg(key));
            parts << key + u'=' + (special || value.isEmpty() ? u'{' + value + u'}' : value);
        }
        return parts.join(u';');
    }

    // SQL Server's two spellings become one ODBC string for the driver registered as "SQL Server".
    QString odbcStringOf(const ConnectionOptions& options)
    {
        std::vector<std::pair<QString, QString>> pairs;
        if (options.has(QStringLiteral("driver"))) {
            pairs.emplace_back(QStringLiteral("DRIVER"), options.value(QStringLiteral("driver")));
            for (const auto& [key, value] : options.pairs()) {
                if (key != u"driver")
                    pairs.emplace_back(key, value);
            }
        } else {
            pairs.emplace_back(QStringLiteral("DRIVER"), QStringLiteral("SQL Server"));
            const std::pair<const char*, const char*> map[] = { { "data source", "SERVER" },
                { "user id", "UID" }, { "password", "PWD" }, { "initial catalog", "DATABASE" } };
            for (const auto& [oledb, odbc] : map) {
                if (options.has(QLatin1String(oledb)))
                    pairs.emplace_back(QLatin1String(odbc), options.value(QLatin1String(oledb)));
            }
        }
        return freeTdsString(pairs);
    }

    std::unique_ptr<Engine> makeEngine(
        const QString& text, int commandTimeout, int connectionTimeout)
    {
        const ConnectionOptions options(text);
        for (const ProviderFactory& factory : providers()) {
            if (auto engine = factory(options, commandTimeout))
                return engine;
        }
        const QString provider = options.value(QStringLiteral("provider")).toLower();
        if (options.has(QStringLiteral("driver")) || provider.startsWith(QLatin1String("sqloledb")))
            return openOdbcEngine(odbcStringOf(options), connectionTimeout, commandTimeout);
        // The Excel workbook reader registers itself with addProvider; without it such a string
        // reaches no engine.
        if (provider.startsWith(QLatin1String("microsoft.jet.oledb"))
            && !options.has(QStringLiteral("extended properties")))
            return openSqliteEngine(nativePath(options.value(QStringLiteral("data source"))),
                options.value(QStringLiteral("jet oledb:database password")), commandTimeout);
        throw VbError(vberr::ProviderNotFound);
    }

    // Closed connections wait here for the next opening with the same connection string and command
    // time-out, as the platform's session pooling keeps them: the most recent first, a few at most,
    // the oldest let go beyond that. Emptied at exit and by Connection::releasePool.
    class Pool {
    public:
        static Pool& instance()
        {
            // Never destroyed: connections held by program-wide values are released while statics
            // are destroyed at exit, after the exit handler has emptied and closed the pool.
            static Pool* pool = [] {
                auto* p = new Pool;
                std::atexit([] { instance().close(); });
                return p;
            }();
            return *pool;
        }

        std::unique_ptr<Engine> take(const QString& key)
        {
            for (;;) {
                std::unique_ptr<Engine> engine;
                {
                    std::lock_guard guard(m_mutex);
                    const auto it = std::find_if(m_idle.rbegin(), m_idle.rend(),
                        [&](const Idle& i) { return i.key == key; });
                    if (it == m_idle.rend())
                        return nullptr;
                    engine = std::move(it->engine);
                    m_idle.erase(std::next(it).base());
                }
                if (engine->resume())
                    return engine;
            }
        }

        void put(const QString& key, std::unique_ptr<Engine> engine) noexcept
        {
            if (!engine->park())
                return;
            std::unique_ptr<Engine> evicted;
            try {
                std::lock_guard guard(m_mutex);
                if (m_closed)
                    return;
                m_idle.push_back({ key, std::move(engine) });
                if (m_idle.size() > kMaxIdle) {
                    evicted = std::move(m_idle.front().engine);
                    m_idle.erase(m_idle.begin());
                }
            } catch (...) {
            }
        }

        void release()
        {
            std::vector<Idle> idle;
            {
                std::lock_guard guard(m_mutex);
                idle.swap(m_idle);
            }
        }

        void close()
        {
            {
                std::lock_guard guard(m_mutex);
                m_closed = true;
            }
            release();
        }

    private:
        static constexpr size_t kMaxIdle = 4;
        struct Idle {
            QString key;
            std::unique_ptr<Engine> engine;
        };
        std::mutex m_mutex;
        std::vector<Idle> m_idle;
        bool m_closed = false;
    };

}

void addProvider(ProviderFactory factory) { providers().push_back(std::move(factory)); }

std::shared_ptr<Connection> Connection::create()
{
    return std::shared_ptr<Connection>(new Connection());
}

Connection::~Connection()
{
    if (m_engine)
        Pool::instance().put(poolKey(), std::move(m_engine));
}

QString Connection::poolKey() const
{
    return m_connectionString + u'\n' + QString::number(m_commandTimeout);
}

void Connection::releasePool() { Pool::instance().release(); }

void Connection::setConnectionString(const QString& text)
{
    if (m_engine)
        throw VbError(vberr::ObjectOpen);
    m_connectionString = text;
}

void Connection::Open()
{
    if (m_engine)
        throw VbError(vberr::ObjectOpen);
    m_engine = Pool::instance().take(poolKey());
    if (!m_engine)
        m_engine = makeEngine(m_connectionString, m_commandTimeout, m_connectionTimeout);
}

void Connection::Open(const QString& connectionString)
{
    setConnectionString(connectionString);
    Open();
}

void Connection::Close()
{
    if (!m_engine)
        throw VbError(vberr::ObjectClosed);
    Pool::instance().put(poolKey(), std::move(m_engine));
}

Engine& Connection::engine()
{
    if (!m_engine)
        throw VbError(vberr::ConnectionClosed);
    return *m_engine;
}

qint64 Connection::Execute(const Statement& statement) { return engine().execute(statement); }

void Connection::BeginTrans() { engine().beginTrans(); }

void Connection::CommitTrans() { engine().commitTrans(); }

void Connection::RollbackTrans() { engine().rollbackTrans(); }

void compactDatabase(const QString& source, const QString& destination, const QString& keyHex)
{
    Connection::releasePool();
    compactSqliteDatabase(source, destination, keyHex);
}

std::shared_ptr<Connection> createDatabase(const QString& file, const QString& keyHex)
{
    auto connection = Connection::create();
    connection->m_connectionString = fileConnectionString(file, keyHex);
    connection->m_engine = openSqliteEngine(file, keyHex, connection->m_commandTimeout, true);
    return connection;
}

QString fileConnectionString(const QString& file, const QString& keyHex)
{
    return QStringLiteral(
        "Provider=Microsoft.Jet.OLEDB.4.0;Jet OLEDB:Database Password=%1;Data Source=%2")
        .arg(odbcQuote(keyHex), odbcQuote(file));
}

}
