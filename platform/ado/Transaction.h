#pragma once

#include <memory>

namespace platform::ado {

class Connection;

// One transaction on a connection, rolled back unless committed: a failure part-way through the
// statements that must go together leaves the data as it was. The rollback of a failing path never
// throws, so the error that caused it is the one the caller sees, not a second one from an engine
// that has already ended the transaction itself. The guard keeps the connection alive until then.
class Transaction {
public:
    explicit Transaction(std::shared_ptr<Connection> connection);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;

    void commit();

private:
    std::shared_ptr<Connection> m_connection;
    bool m_open = true;
};

}
