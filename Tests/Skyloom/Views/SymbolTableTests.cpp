// The symbol table: every entry is a glyph of the shipped symbol font, the category
// symbols are all there, and an unknown name draws nothing.
#include <gtest/gtest.h>

#include <QFont>
#include <QGuiApplication>
#include <QRawFont>

#include "Skyloom/Views/Design/SymbolTable.hpp"
#include "Skyloom/Views/Support/ViewContext.hpp"
#include "WallpaperCore/Records/Wallpaper.hpp"

using namespace vividra;

// The font is read straight from its installed file at size 24. Its family name must equal the one
// the table names, and every entry's code point must have a glyph in it.
TEST(SymbolTableTest, EveryEntryIsAGlyphOfTheSymbolFont) {
    const QRawFont font(QStringLiteral("/usr/share/fonts/truetype/material-design-icons-iconfont/MaterialIcons-Regular.ttf"),
                        24);
    ASSERT_TRUE(font.isValid()) << "fonts-material-design-icons-iconfont is installed by scripts/bootstrap";
    EXPECT_EQ(font.familyName().toStdString(), symbolTable::fontFamily);
    for (const auto& entry : symbolTable::entries())
        EXPECT_TRUE(font.supportsCharacter(entry.codePoint)) << entry.name << " (" << entry.materialName << ")";
}

// Every id tried, including ids the list skips such as 99, must map to a symbol name that has a
// code point in the table.
TEST(SymbolTableTest, CategorySymbolsAndTheFallbackHaveGlyphs) {
    for (const std::int64_t id : {1, 2, 3, 4, 5, 6, 7, 9, 14, 15, 99}) {
        WallpaperCategory category;
        category.id = id;
        EXPECT_TRUE(symbolTable::codePoint(category.symbol())) << category.symbol();
    }
    Symbols symbols;
    // A known name gives the one-character string of its code point, and an unknown name gives an
    // empty string.
    EXPECT_EQ(symbols.glyph("heart.fill"), QString(QChar(0xE87D)));
    EXPECT_TRUE(symbols.glyph("no.such.symbol").isEmpty());
}

TEST(SymbolTableTest, TheFontsLoadAndInterBecomesTheApplicationFont) {
    EXPECT_TRUE(fonts::load());
    EXPECT_EQ(QGuiApplication::font().family(), "Inter");
}
