#pragma once
// The one table from the symbol names the views use ("heart.fill", "chevron.left", ...)
// to glyphs of the Material Icons font (Debian's fonts-material-design-icons-iconfont),
// drawn as text so that symbols scale with the text size. A name without an entry draws
// nothing, as an unknown symbol image does.

#include <QObject>
#include <QString>
#include <QtQmlIntegration/qqmlintegration.h>

#include <optional>
#include <span>
#include <string_view>

namespace vividra {

namespace symbolTable {

struct Entry {
    std::string_view name;          // the symbol's name in the views
    std::string_view materialName;  // the icon's name in the Material font
    char32_t codePoint;
};

// The entries, sorted by name.
std::span<const Entry> entries();
std::optional<char32_t> codePoint(std::string_view name);
// The font family that holds the glyphs.
inline constexpr std::string_view fontFamily = "Material Icons";

}  // namespace symbolTable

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
