#pragma once

namespace pellora {

// The program's start once the application object exists: Qt's look and texts as the clinic's
// desktops have them, every window registered, then modMain::Main, which opens the main window
// and the login over it.
void startProgram();

}
