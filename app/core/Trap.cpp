/*
 * Turns any exception from a body into the pending Err so that ShowErr reports it under the label;
 * a non-standard exception becomes InternalError.
 */
#include "app/core/Trap.h"

#include "app/core/modMain.h"
#include "platform/vb/VbError.h"

namespace kit {

bool trap(const QString& label, const std::function<void()>& body)
{
    try {
        body();
        return true;
    } catch (const std::exception& e) {
        platform::Err().set(e);
    } catch (...) {
        platform::Err().Raise(platform::vberr::InternalError);
    }
    modMain::ShowErr(label);
    return false;
}

}
