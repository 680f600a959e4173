#pragma once

namespace platform::ui {

// The platform's style, unchanged to the eye, with the icons of the tool and menu bars' overflow
// buttons read only when such a button first shows. Every menu bar asks for its icon when it is
// made, and reading any picture loads every picture format the system has: the main window would
// pay for that before the login, for a button that shows only when the menus do not fit. Call once
// after the application object exists.
void applyProgramStyle();

}
