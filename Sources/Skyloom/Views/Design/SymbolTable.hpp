#pragma once
// The views' face of the symbol table (WallpaperCore/Support/SymbolTable): symbols are
// drawn as text in the Material Icons font, so that they scale with the text size.

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include "WallpaperCore/Support/SymbolTable.hpp"

namespace vividra {

// The QML singleton `Symbols`: `Symbols.glyph("heart.fill")` is the text to draw in
// `Symbols.fontFamily` ("" for an unknown name). The table is constant, so a binding
// may call it.
class Symbols : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(QString fontFamily READ fontFamily CONSTANT)

public:
    Symbols() = default;
    QString fontFamily() const;
    Q_INVOKABLE QString glyph(const QString& name) const;
};

}  // namespace vividra
