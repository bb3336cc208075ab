// The class registry: the module path computed from an executable, the full framework
// and a variant lacking two classes, a module that is missing, and raw instances whose
// writes stay inside the instance.

#include <gtest/gtest.h>

#include "WallpaperExtensionKit/Protocol/Protocols.hpp"
#include "WallpaperExtensionKit/Registry/ClassRegistry.hpp"

namespace vividra::kit {
namespace {

TEST(KitRegistryPath, TheModuleLiesInTheBundleOfTheExecutable) {
    EXPECT_EQ(ClassRegistry::frameworkPath("/opt/Vividra.app/Contents/Extensions/SkyloomExtension.appex/Contents/MacOS/"
                                           "SkyloomExtension"),
              "/opt/Vividra.app/Contents/Extensions/SkyloomExtension.appex/Contents/Frameworks/"
              "WallpaperExtensionKit.framework/WallpaperExtensionKit");
    // An executable outside a bundle looks beside itself.
    EXPECT_EQ(ClassRegistry::frameworkPath("/usr/local/bin/tool"),
              "/usr/local/bin/Contents/Frameworks/WallpaperExtensionKit.framework/WallpaperExtensionKit");
    // The running test program is not bundled: its registry finds no module and no class.
    ClassRegistry& own = ClassRegistry::forRunningExecutable();
    EXPECT_EQ(own.lookUpClass("WallpaperIDXPC"), nullptr);
    EXPECT_TRUE(own.loadError());
}

TEST(KitRegistryClasses, TheFrameworkKnowsTheFifteenClassesAndAVariantLacksTwo) {
    ClassRegistry full(KIT_FULL_FRAMEWORK);
    ASSERT_TRUE(full.load()) << full.loadError().value_or("");
    for (const std::string_view name : frameworkClassNames) EXPECT_NE(full.lookUpClass(name), nullptr) << name;
    EXPECT_EQ(full.lookUpClass("NSTask"), nullptr);
    const ClassInfo* context = full.lookUpClass("WallpaperRemoteContextXPC");
    ASSERT_NE(context, nullptr);
    EXPECT_EQ(context->instanceVariableOffset("box"), 8);
    EXPECT_EQ(context->instanceSize, 16u);
    const ClassInfo* snapshot = full.lookUpClass("WallpaperSnapshotXPC");
    ASSERT_NE(snapshot, nullptr);
    EXPECT_GE(snapshot->instanceSize, 16u);
    EXPECT_EQ(allowedClassSet([&](std::string_view name) { return full.lookUpClass(name) != nullptr; }).size(), 22u);

    ClassRegistry variant(KIT_VARIANT_FRAMEWORK);
    std::vector<std::string_view> missing;
    for (const std::string_view name : frameworkClassNames) {
        if (variant.lookUpClass(name) == nullptr) missing.push_back(name);
    }
    EXPECT_EQ(missing, (std::vector<std::string_view>{"WallpaperIDXPC", "WallpaperSnapshotXPC"}));
    const auto allowed = allowedClassSet([&](std::string_view name) { return variant.lookUpClass(name) != nullptr; });
    EXPECT_EQ(allowed.size(), 20u);
    EXPECT_FALSE(allowed.contains("WallpaperIDXPC"));
    EXPECT_TRUE(allowed.contains("NSError"));
}

TEST(KitRegistryClasses, AMissingModuleLoadsNothingAndSaysWhy) {
    ClassRegistry missing("/nonexistent/Contents/Frameworks/WallpaperExtensionKit.framework/WallpaperExtensionKit");
    EXPECT_FALSE(missing.load());
    EXPECT_NE(missing.loadError().value_or("").find("/nonexistent/"), std::string::npos);
    EXPECT_EQ(missing.lookUpClass("WallpaperIDXPC"), nullptr);
    // A relative path is never handed to the loader (it would search folders).
    ClassRegistry relative("WallpaperExtensionKit");
    EXPECT_FALSE(relative.load());
}

TEST(KitRegistryInstances, RawInstancesWriteOnlyInsideTheInstance) {
    // Instance sizes around the limits of a 4-byte field at offset 8 and an 8-byte slot.
    const std::vector<std::tuple<std::size_t, bool, bool>> cases{
        // size, unsigned32 at 8 fits, reference at 8 fits
        {11, false, false},
        {12, true, false},
        {15, true, false},
        {16, true, true},
    };
    for (const auto& [size, fitsNumber, fitsSlot] : cases) {
        SCOPED_TRACE(size);
        const ClassInfo cls{"WallpaperRemoteContextXPC", size, {}};
        std::optional<RawInstance> instance = RawInstance::create(cls);
        ASSERT_TRUE(instance);
        EXPECT_EQ(instance->writeUnsigned32(8, 7), fitsNumber);
        EXPECT_EQ(instance->storeReference(8, Value::text("surface")), fitsSlot);
        EXPECT_FALSE(instance->writeUnsigned32(-1, 7));
    }
    EXPECT_FALSE(RawInstance::create(ClassInfo{"Tiny", 7, {}}));

    ClassRegistry full(KIT_FULL_FRAMEWORK);
    const ClassInfo* context = full.lookUpClass("WallpaperRemoteContextXPC");
    ASSERT_NE(context, nullptr);
    std::optional<RawInstance> instance = RawInstance::create(*context);
    ASSERT_TRUE(instance);
    ASSERT_TRUE(instance->writeUnsigned32(*context->instanceVariableOffset("box"), 0xC0FFEE));
    const Value value = instance->toValue();
    EXPECT_EQ(value.asObject()->className, "WallpaperRemoteContextXPC");
    ASSERT_NE(value.asObject()->field("box"), nullptr);
    EXPECT_EQ(value.asObject()->field("box")->asUnsigned32(), 0xC0FFEEu);

    const ClassInfo* snapshot = full.lookUpClass("WallpaperSnapshotXPC");
    std::optional<RawInstance> held = RawInstance::create(*snapshot);
    EXPECT_EQ(held->toValue().asObject()->field("surface")->isNone(), true);
    ASSERT_TRUE(held->storeReference(8, Value::text("surface")));
    EXPECT_EQ(*held->toValue().asObject()->field("surface"), Value::some(Value::text("surface")));
}

}  // namespace
}  // namespace vividra::kit
