// The thin line between two rows of a card: 1 high, 13 in from either side.
import QtQuick
import Skyloom

Rectangle {
    x: 13
    width: parent ? parent.width - 26 : 0
    height: 1
    color: Design.separator
}
