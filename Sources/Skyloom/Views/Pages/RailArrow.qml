// An arrow button of a rail: the symbol at 16 medium, faint while disabled and muted
// otherwise; its text is its accessible name.
import QtQuick
import Skyloom

PlainButton {
    id: arrow

    property string symbol

    contentItem: Symbol {
        name: arrow.symbol
        size: 16
        font.weight: Font.Medium
        color: arrow.enabled ? Design.muted : Design.faint
    }
}
