#pragma once

namespace pellora {

// Registers every window of the program with the window kit under its form name, so the main
// window's menus and the windows of both subsystems open each other by name. Run once before
// modMain::Main; running it again changes nothing.
void registerWindows();

}
