#pragma once

namespace platform::xls {

// Lets platform::ado::Connection open an Excel 97-2003 workbook as a read-only database:
// "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=<path>;Extended
// Properties='Excel 8.0;HDR=yes;IMEX=1'". HDR=yes reads the first row of a sheet as the column
// names, HDR=no names the columns F1, F2 ...; IMEX=1 reads a column that mixes texts and other
// values as text. The one statement it runs is "select * from [<sheet>$]". Registering twice is
// harmless.
void registerExcelProvider();

} // namespace platform::xls
