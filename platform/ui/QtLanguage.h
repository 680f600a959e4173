#pragma once

class QFileDialog;

namespace platform::ui {

// Qt's own texts in simplified Chinese, as on the clinic's Chinese desktops: the file dialogs, the
// context menu of every text box and the calendar of the date pickers. Loads Qt's zh_CN
// translations and makes zh_CN the default locale, which Qt's own widgets read; the program's
// conversions of dates and amounts keep their fixed settings (Regional). Call once after the
// application object exists. False when Qt's translations are not installed: the texts of Qt's
// own parts then stay in English.
bool applyChineseQtTexts();

// The details of Qt's own file dialog as a Chinese desktop shows them, whatever the machine's
// locale: a folder's type "文件夹", the modification time in the Chinese short form
// ("2026/12/15 09:30"), sizes in whole KB ("26 KB"), the size column headed "大小", and each
// column as wide as what it shows in a dialog that has room for them on a 1024x768 screen. Qt's
// file list reads times and sizes in the system's locale and has no translation of "Folder", so
// the list is shown through a model that words them. Makes the dialog Qt's own (not the
// desktop's); call before showing it.
void showChineseFileDetails(QFileDialog& dialog);

}
