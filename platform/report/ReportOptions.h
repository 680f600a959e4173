#pragma once

#include "platform/report/model/Template.h"

namespace platform::report {

// The preview's toolbar buttons, in the report pack's order; the last three suppress commands.
enum PreviewButton : unsigned {
    pbPrint = 1u << 0,
    pbLoad = 1u << 1,
    pbSave = 1u << 2,
    pbExport = 1u << 3,
    pbZoom = 1u << 4,
    pbFind = 1u << 5,
    pbOutline = 1u << 6,
    pbPageSetup = 1u << 7,
    pbTools = 1u << 8,
    pbEdit = 1u << 9,
    pbNavigator = 1u << 10,
    pbExportQuick = 1u << 11,
    pbNoClose = 1u << 12,
    pbNoFullScreen = 1u << 13,
    pbNoEmail = 1u << 14,
};
constexpr unsigned kDefaultPreviewButtons = pbPrint | pbLoad | pbSave | pbExport | pbZoom | pbFind
    | pbOutline | pbPageSetup | pbTools | pbNavigator | pbExportQuick;

enum class ZoomMode { Default, WholePage, PageWidth, ManyPages };

// The report's own preview settings: a template load leaves them as they are, apart from the
// few that a template brings (outline, thumbnails, pages in memory).
struct PreviewOptions {
    unsigned buttons = kDefaultPreviewButtons;
    bool modal = true;
    double zoom = 1.0;
    ZoomMode zoomMode = ZoomMode::Default;
    bool allowEdit = false;
    bool doubleBuffered = true;
    bool maximized = true;
    bool mdiChild = false;
    bool pictureCacheInFile = false;
    bool showCaptions = false;
    TemplatePreviewSettings fromTemplate;
};

enum class PrintPages { All, Even, Odd };

// The template's print settings, as the report holds them, with the choice of pages.
struct PrintOptions : PrintSettings {
    PrintPages pages = PrintPages::All;
};

struct PageSetup {
    double widthMm = 210;
    double heightMm = 297;
    int paperSize = 9;
    double leftMm = 10;
    double rightMm = 10;
    double topMm = 10;
    double bottomMm = 10;
};

} // namespace platform::report
