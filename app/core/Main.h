#pragma once

class frmMain;

namespace modMain {

// The program's start: reads the storage settings and the clinic's name from the local database
// file, then shows the main window with the login dialog over it. Returns once the login dialog
// has closed; the program then lives in the main window's event loop. A key file that cannot be
// read is reported once and ends the program before any database is opened.
void Main();

// The main window that Main showed; null before Main and after the window was closed.
frmMain* MainForm();

}
