#pragma once

#include "platform/ado/ConnectionOptions.h"
#include "platform/ado/Engine.h"
#include "platform/ado/SqlServerEngine.h"
#include "platform/vb/VbError.h"

#include <QList>
#include <QRegularExpression>
#include <QStringList>

#include <functional>
#include <memory>

// Stands in for a SQL Server database at the transport: every statement the program's SQL Server
// engine sends is recorded with its parameters and whether a transaction was open, and answered by
// the test. Statements naming a table the server does not hold fail as the server fails them.
// Connection strings whose SERVER begins with "recording" reach it:
//
//     RecordingServer::install();
//     RecordingServer::state() = {};
//     RecordingServer::state().answer = [](const Statement& s) { ... };
//     modMain::gDbType = 1;
//     modMain::gSqlIP = u"recording"_s;
class RecordingServer : public platform::ado::Engine {
public:
    struct Sent {
        platform::ado::Statement statement;
        bool inTransaction = false;
    };
    struct State {
        QList<Sent> sent;
        // The rows of a query; no answer: an empty result.
        std::function<platform::ado::QueryResult(const platform::ado::Statement&)> answer;
        // The count of rows an action statement changed; no answer: 1.
        std::function<qint64(const platform::ado::Statement&)> changed;
        // Tables that live only in the local database file.
        QStringList missingTables { QStringLiteral("PJ_Sys") };
        // Runs as a transaction is committed; a failure thrown here is the server's refusal.
        std::function<void()> commit;
        int commits = 0;
        int rollbacks = 0;

        QStringList texts() const
        {
            QStringList out;
            for (const Sent& s : sent)
                out << s.statement.text;
            return out;
        }
    };

    static State& state()
    {
        static State s;
        return s;
    }

    // The program's SQL Server engine over this transport, for "SERVER=recording...".
    static void install()
    {
        static const bool added = [] {
            platform::ado::addProvider([](const platform::ado::ConnectionOptions& o,
                                           int) -> std::unique_ptr<platform::ado::Engine> {
                if (!o.value(QStringLiteral("server")).startsWith(QLatin1String("recording")))
                    return nullptr;
                return platform::ado::sqlServerEngine(std::make_unique<RecordingServer>());
            });
            return true;
        }();
        Q_UNUSED(added);
    }

    qint64 execute(const platform::ado::Statement& s) override
    {
        send(s);
        return state().changed ? state().changed(s) : 1;
    }
    platform::ado::QueryResult query(const platform::ado::Statement& s) override
    {
        send(s);
        return state().answer ? state().answer(s) : platform::ado::QueryResult {};
    }
    void beginTrans() override { m_inTransaction = true; }
    void commitTrans() override
    {
        if (state().commit)
            state().commit();
        m_inTransaction = false;
        ++state().commits;
    }
    void rollbackTrans() override
    {
        m_inTransaction = false;
        ++state().rollbacks;
    }

private:
    void send(const platform::ado::Statement& s)
    {
        state().sent.append({ s, m_inTransaction });
        for (const QString& table : state().missingTables) {
            const QRegularExpression name(
                QStringLiteral("\\b%1\\b").arg(table), QRegularExpression::CaseInsensitiveOption);
            if (name.match(s.text).hasMatch())
                throw platform::VbError(
                    208, QStringLiteral("[FreeTDS][SQL Server]对象名 '%1' 无效。").arg(table));
        }
    }

    bool m_inTransaction = false;
};
