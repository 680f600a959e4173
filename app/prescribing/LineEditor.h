#pragma once

#include "app/prescribing/LinePricing.h"

#include <QString>

class QCheckBox;
class QLineEdit;

namespace platform::ado {
class Recordset;
}

// The prescription line editor of the visit window and of the templates editor: the boxes checked
// in one order, the drug read from the catalogue and priced by the line pricing rule, and the
// line's columns written into a record set row.
namespace LineEditor {

struct Boxes {
    QLineEdit* drug;
    QLineEdit* dose;
    QLineEdit* advice;
    QCheckBox* split;
};

// A line as the catalogue and the boxes give it.
struct Line {
    qint32 药品编号 = 0;
    QString 学名;
    QString 规格;
    QString 单位;
    float 剂量 = 0;
    bool 拆包 = false;
    QString 医嘱;
    LinePrice price;
    bool 报销 = false;
    QString 类别;
};

// The drug box's placeholder: no drug picked.
QString drugPlaceholder();
// The advice box's placeholder when a window opens or its editor is reset: no advice.
QString advicePlaceholder();
// The advice the visit window's editor shows after a reset; no advice where `resetAdviceIsEmpty`.
QString adviceAfterReset();

// Checks the boxes and reads drug `drugId` from the catalogue into `line`. False when a check
// failed: its message has been shown and the box marked. An advice box reading the placeholder
// is emptied on the way. Failures of the storage or the pricing go to the caller.
bool read(const Boxes& boxes, qint32 drugId, bool resetAdviceIsEmpty, Line& line);

// The eleven columns of a line that every add and change writes (药品名称 to 类别, 药品编号
// included), then Update.
void store(platform::ado::Recordset& rs, const Line& line);

}
