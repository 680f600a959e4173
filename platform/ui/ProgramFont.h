#pragma once

namespace platform::ui {

// Chinese text takes the simplified-Chinese glyph shapes of the installed CJK face. Only the family
// of the application's font changes: the platform's size stays, so menus and dialogs keep the
// room their texts need.
void applyProgramFont();

}
