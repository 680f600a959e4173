#pragma once

#include "platform/report/model/Template.h"
#include "platform/report/model/XmlInput.h"

#include <QByteArray>
#include <QString>

class QDomElement;

namespace platform::report {

// Where a template failed to load and what the reader expected there.
struct TemplateError {
    QString file;
    int line = 0;
    QString message;
    QString toString() const;
};

// Reads a .fr3 template. Script code, dialog pages, data components, event handlers,
// unknown object classes and encrypted or compressed bodies are refused: the result is then
// false and the template is left empty.
bool readTemplate(
    const QByteArray& content, const QString& fileName, Template* out, TemplateError* error);
bool readTemplateFile(const QString& path, Template* out, TemplateError* error);

// The parts of the reader the designer reuses on single elements of a template it edits.
bool readItemElement(const QDomElement& element, const FontSpec& parentFont,
    const QString& fileName, Item* out, TemplateError* error);
bool readBandElement(const QDomElement& element, const FontSpec& parentFont,
    const QString& fileName, Band* out, TemplateError* error);
FontSpec readFont(const QDomElement& element, const FontSpec& parent);

// TColor as the template stores it (BGR in the low three bytes; system colours negative).
QColor colorFromTemplate(qint64 value);
qint64 colorToTemplate(const QColor& color);

} // namespace platform::report
