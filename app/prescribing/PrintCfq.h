#pragma once

#include "platform/com/Unknown.h"

#include <QString>

// The prescription sheet of a saved visit, printed or previewed by the report server. It lives
// beside the prescribing windows so that the administration core never reaches the server.
namespace modMain {

// The report server object: set only while PrintCfq runs, and after a failed print until the
// next print replaces it.
extern platform::com::ComPtr<platform::com::IDispatch> gReport;

// Creates "Vexaprint.Vexa_Fr" by its programmatic identifier and calls it late, by method name:
// MCreate, MClearAll, MSetData for the data sets "a" (the visit), "b" (its lines, in the order
// they were entered) and "c" (the clinic settings), MPrintReport with `printKind` (0 preview,
// 1 print), `printDialog` and the template <program folder>/template/<templateFile>, then MClose.
// The shared connection is opened first when a picker has closed it. A failure of a step is
// reported under "打印处方签" and skips the rest; the server reports its own failures itself.
void PrintCfq(
    const QString& visitNo, qint16 printKind, const QString& templateFile, qint16 printDialog);

}
