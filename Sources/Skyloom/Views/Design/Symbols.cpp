// The views' symbol singleton over the symbol table.
#include "Skyloom/Views/Design/SymbolTable.hpp"

namespace vividra {

QString Symbols::fontFamily() const {
    return QString::fromUtf8(symbolTable::fontFamily.data(), static_cast<qsizetype>(symbolTable::fontFamily.size()));
}

QString Symbols::glyph(const QString& name) const {
    const auto point = symbolTable::codePoint(name.toStdString());
    if (!point) return {};
    return QString::fromUcs4(&*point, 1);
}

}  // namespace vividra
