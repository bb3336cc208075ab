#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include <gtest/gtest.h>

#include "WallpaperCore/Catalog/HomeLayout.hpp"

using namespace vividra;

namespace {

std::vector<std::string> ids(const std::vector<HomeRail>& rails) {
    std::vector<std::string> texts;
    for (const HomeRail& rail : rails) texts.push_back(rail.id());
    return texts;
}

using Texts = std::vector<std::string>;

TEST(HomeRail, IdentifiersRoundTrip) {
    const HomeRail rails[] = {HomeRail::recentlyUsed(), HomeRail::recentlySaved(), HomeRail::curated("summer"),
                              HomeRail::curated("a:b"), HomeRail::fresh(), HomeRail::popular(),
                              HomeRail::categories()};
    for (const HomeRail& rail : rails) EXPECT_EQ(HomeRail::fromId(rail.id()), rail) << rail.id();
    EXPECT_EQ(HomeRail::curated("a:b").id(), "curated:a:b");
    EXPECT_EQ(HomeRail::fromId("curated:a:b")->sectionId(), "a:b");
    EXPECT_EQ(HomeRail::recentlyUsed().id(), "recent");
    EXPECT_EQ(HomeRail::recentlySaved().id(), "saved");

    for (const char* text : {"curated:", "Recent", "POPULAR", "", "curated", "Curated:x", " fresh"}) {
        EXPECT_FALSE(HomeRail::fromId(text).has_value()) << text;
    }
    EXPECT_EQ(HomeRail::curated("").id(), "curated:");
    EXPECT_FALSE(HomeRail::fromId(HomeRail::curated("").id()).has_value());
}

TEST(HomeRail, Properties) {
    EXPECT_TRUE(HomeRail::recentlyUsed().hidesWhenEmpty());
    EXPECT_TRUE(HomeRail::recentlySaved().hidesWhenEmpty());
    EXPECT_TRUE(HomeRail::curated("x").hidesWhenEmpty());
    EXPECT_FALSE(HomeRail::fresh().hidesWhenEmpty());
    EXPECT_FALSE(HomeRail::popular().hidesWhenEmpty());
    EXPECT_FALSE(HomeRail::categories().hidesWhenEmpty());
    EXPECT_TRUE(HomeRail::popular().isOptional());
    EXPECT_FALSE(HomeRail::categories().isOptional());
    EXPECT_NE(HomeRail::curated("a"), HomeRail::curated("b"));
    const std::unordered_set<HomeRail> set{HomeRail::curated("a"), HomeRail::curated("a"), HomeRail::fresh()};
    EXPECT_EQ(set.size(), 2u);
}

TEST(HomeLayout, DefaultOrder) {
    EXPECT_EQ(ids(HomeLayout::defaultOrder({"a", "b"})),
              (Texts{"recent", "saved", "curated:a", "curated:b", "fresh", "popular", "categories"}));
    EXPECT_EQ(ids(HomeLayout::defaultOrder({})), (Texts{"recent", "saved", "fresh", "popular", "categories"}));
}

TEST(HomeLayout, WorkedExample) {
    const Texts order{"popular", "recent", "recent", "unknown"};
    EXPECT_EQ(ids(HomeLayout::resolve({"summer"}, {HomeRail::recentlyUsed()}, {"saved", "categories"}, order)),
              (Texts{"popular", "categories", "curated:summer", "fresh"}));
    EXPECT_EQ(ids(HomeLayout::customizable({"summer"}, order)),
              (Texts{"popular", "recent", "saved", "curated:summer", "fresh"}));
}

TEST(HomeLayout, Resolve) {
    const struct {
        const char* name;
        Texts curated;
        std::unordered_set<HomeRail> empty;
        std::set<std::string> hidden;
        Texts order;
        Texts expected;
    } cases[] = {
        {"empty order gives the defaults", {"a"}, {}, {}, {},
         {"recent", "saved", "curated:a", "fresh", "popular", "categories"}},
        {"empty order, filtered", {"a"}, {HomeRail::recentlyUsed(), HomeRail::curated("a")}, {"popular"}, {},
         {"saved", "fresh", "categories"}},
        {"ignored texts", {}, {}, {}, {"Popular", "curated:", "curated:gone", "FRESH", "categories"},
         {"recent", "saved", "fresh", "popular", "categories"}},
        {"a withdrawn section disappears", {"b"}, {}, {}, {"curated:a", "categories", "curated:b"},
         {"recent", "saved", "categories", "curated:b", "fresh", "popular"}},
        {"a new section follows its predecessor", {"a", "b"}, {}, {}, {"curated:a", "popular", "recent"},
         {"curated:a", "curated:b", "fresh", "popular", "categories", "recent", "saved"}},
        {"a first new section follows saved", {"new", "old"}, {}, {}, {"fresh", "saved", "curated:old"},
         {"recent", "fresh", "popular", "categories", "saved", "curated:new", "curated:old"}},
        {"nothing before: front", {}, {}, {}, {"categories"},
         {"recent", "saved", "fresh", "popular", "categories"}},
        {"rails that never hide stay when empty", {}, {HomeRail::fresh(), HomeRail::popular(), HomeRail::categories()},
         {}, {}, {"recent", "saved", "fresh", "popular", "categories"}},
        {"an empty saved rail hides", {}, {HomeRail::recentlySaved()}, {}, {},
         {"recent", "fresh", "popular", "categories"}},
        {"categories cannot be hidden", {}, {}, {"categories", "fresh", "recent", "curated:x"}, {},
         {"saved", "popular", "categories"}},
        {"a repeated section gives one rail", {"a", "a"}, {}, {}, {},
         {"recent", "saved", "curated:a", "fresh", "popular", "categories"}},
        {"a section id with a colon", {"x:y"}, {}, {}, {"curated:x:y", "recent"},
         {"curated:x:y", "fresh", "popular", "categories", "recent", "saved"}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ids(HomeLayout::resolve(c.curated, c.empty, c.hidden, c.order)), c.expected) << c.name;
    }
}

TEST(CuratedSection, WellFormed) {
    const CuratedSection good{.id = "summer", .title = "Summer", .subtitle = {}, .wallpaperIDs = {"1"}};
    EXPECT_TRUE(good.isWellFormed());

    const auto with = [&](auto change) {
        CuratedSection section = good;
        change(section);
        return section.isWellFormed();
    };
    EXPECT_TRUE(with([](CuratedSection& s) { s.id = std::string(64, 'i'); }));
    EXPECT_TRUE(with([](CuratedSection& s) {
        s.id.clear();
        for (int i = 0; i < 64; ++i) s.id += "\xC3\xA9";
    }));
    EXPECT_TRUE(with([](CuratedSection& s) { s.title = std::string(80, 't'); }));
    EXPECT_TRUE(with([](CuratedSection& s) { s.wallpaperIDs.assign(100, "not even a number"); }));
    EXPECT_TRUE(with([](CuratedSection& s) { s.subtitle = std::string(10'000, 's'); }));

    EXPECT_FALSE(with([](CuratedSection& s) { s.id = ""; }));
    EXPECT_FALSE(with([](CuratedSection& s) { s.id = "a:b"; }));
    EXPECT_FALSE(with([](CuratedSection& s) { s.id = std::string(65, 'i'); }));
    EXPECT_FALSE(with([](CuratedSection& s) { s.title = ""; }));
    EXPECT_FALSE(with([](CuratedSection& s) { s.title = std::string(81, 't'); }));
    EXPECT_FALSE(with([](CuratedSection& s) { s.wallpaperIDs.clear(); }));
    EXPECT_FALSE(with([](CuratedSection& s) { s.wallpaperIDs.assign(101, "1"); }));
}

TEST(CuratedSection, JsonForm) {
    const CuratedSection section = CuratedSection::fromJson(
        json::parse(R"({"id": "s", "title": "T", "subtitle": null, "wallpaperIDs": ["2", "1"]})"));
    EXPECT_EQ(section.wallpaperIDs, (Texts{"2", "1"}));
    EXPECT_EQ(section.toJson(), json::parse(R"({"id": "s", "title": "T", "wallpaperIDs": ["2", "1"]})"));
    CuratedSection withSubtitle = section;
    withSubtitle.subtitle = "Sub";
    EXPECT_EQ(CuratedSection::fromJson(withSubtitle.toJson()), withSubtitle);
    EXPECT_NE(withSubtitle, section);
    for (const char* text : {R"({"title": "T", "wallpaperIDs": []})", R"({"id": "s", "wallpaperIDs": []})",
                             R"({"id": "s", "title": "T"})", R"({"id": "s", "title": "T", "wallpaperIDs": [1]})"}) {
        EXPECT_THROW(CuratedSection::fromJson(json::parse(text)), DecodeError) << text;
    }
}

}  // namespace
