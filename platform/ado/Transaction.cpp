#include "platform/ado/Transaction.h"

#include "platform/ado/Connection.h"

#include <utility>

namespace platform::ado {

Transaction::Transaction(std::shared_ptr<Connection> connection)
    : m_connection(std::move(connection))
{
    m_connection->BeginTrans();
}

Transaction::~Transaction()
{
    if (!m_open)
        return;
    try {
        m_connection->RollbackTrans();
    } catch (...) {
        // The engine has already ended a transaction it could not go on with.
    }
}

void Transaction::commit()
{
    m_connection->CommitTrans();
    m_open = false;
}

}
