#pragma once

namespace platform::ui {

// Qt's own texts in simplified Chinese, as on the clinic's Chinese desktops: the file dialogs, the
// context menu of every text box and the calendar of the date pickers. Loads Qt's zh_CN
// translations and makes zh_CN the default locale, which Qt's own widgets read; the program's
// conversions of dates and amounts keep their fixed settings (Regional). Call once after the
// application object exists. False when Qt's translations are not installed: the texts of Qt's
// own parts then stay in English.
bool applyChineseQtTexts();

}
