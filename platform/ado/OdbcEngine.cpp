#include "platform/ado/OdbcEngine.h"

#include "platform/ui/VbError.h"

namespace platform::ado {

std::unique_ptr<Engine> openOdbcEngine(const QString&, int, int)
{
    throw VbError(vberr::ProviderNotFound);
}

}
