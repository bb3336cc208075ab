#include "WallpaperExtensionKit/Registry/ClassRegistry.hpp"

#include <cstring>

#include <dlfcn.h>

#include "WallpaperExtensionKit/Registry/Framework/ClassTable.h"

namespace vividra::kit {

std::optional<std::ptrdiff_t> ClassInfo::instanceVariableOffset(std::string_view fieldName) const {
    for (const ClassField& field : fields) {
        if (field.name == fieldName) return static_cast<std::ptrdiff_t>(field.offset);
    }
    return std::nullopt;
}

std::filesystem::path ClassRegistry::frameworkPath(const std::filesystem::path& executable) {
    const std::filesystem::path folder = executable.parent_path();
    std::filesystem::path bundle = folder;
    if (folder.filename() == "MacOS" && folder.parent_path().filename() == "Contents") {
        bundle = folder.parent_path().parent_path();
    }
    return bundle / "Contents" / "Frameworks" / "WallpaperExtensionKit.framework" / "WallpaperExtensionKit";
}

ClassRegistry::ClassRegistry(std::filesystem::path modulePath) : modulePath_(std::move(modulePath)) {}

ClassRegistry::ClassRegistry(std::vector<ClassInfo> classes) {
    std::call_once(once_, [&] {
        for (ClassInfo& info : classes) {
            std::string name = info.name;
            classes_.emplace(std::move(name), std::move(info));
        }
        loaded_ = true;
    });
}

ClassRegistry& ClassRegistry::forRunningExecutable() {
    static auto* registry = [] {
        std::error_code error;
        const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
        return new ClassRegistry(frameworkPath(executable));
    }();
    return *registry;
}

bool ClassRegistry::load() {
    std::call_once(once_, [this] {
        // An absolute path: the loader searches no folder named by the environment.
        if (!modulePath_.is_absolute()) {
            error_ = "not an absolute path: " + modulePath_.string();
            return;
        }
        void* handle = ::dlopen(modulePath_.c_str(), RTLD_LAZY | RTLD_LOCAL);
        if (handle == nullptr) {
            const char* text = ::dlerror();
            error_ = text ? text : "cannot open " + modulePath_.string();
            return;
        }
        using TableFunction = const WallpaperKitClassTable* (*)();
        auto* function = reinterpret_cast<TableFunction>(::dlsym(handle, WALLPAPER_KIT_CLASS_TABLE_SYMBOL));
        const WallpaperKitClassTable* table = function ? function() : nullptr;
        if (table == nullptr || table->version != 1) {
            error_ = modulePath_.string() + ": no class table";
            return;
        }
        for (std::uint32_t i = 0; i < table->classCount; ++i) {
            const WallpaperKitClass& entry = table->classes[i];
            ClassInfo info{entry.name, entry.instanceSize, {}};
            for (std::uint32_t k = 0; k < entry.fieldCount; ++k) {
                const WallpaperKitField& field = entry.fields[k];
                info.fields.push_back(ClassField{field.name, field.offset,
                                                 field.kind == WallpaperKitFieldUnsigned32 ? FieldKind::unsigned32
                                                                                           : FieldKind::reference});
            }
            classes_.emplace(info.name, std::move(info));
        }
        // The module stays loaded for the life of the process, as a framework would.
        loaded_ = true;
    });
    return loaded_;
}

std::optional<std::string> ClassRegistry::loadError() {
    load();
    return error_;
}

const ClassInfo* ClassRegistry::lookUpClass(std::string_view name) {
    if (!load()) return nullptr;
    const auto found = classes_.find(name);
    return found == classes_.end() ? nullptr : &found->second;
}

std::optional<RawInstance> RawInstance::create(const ClassInfo& cls) {
    if (cls.instanceSize < 8) return std::nullopt;
    return RawInstance(cls);
}

bool RawInstance::writeUnsigned32(std::ptrdiff_t offset, std::uint32_t value) {
    if (offset < 0 || static_cast<std::size_t>(offset) + sizeof(value) > bytes_.size()) return false;
    std::memcpy(bytes_.data() + offset, &value, sizeof(value));
    return true;
}

std::optional<std::uint32_t> RawInstance::readUnsigned32(std::ptrdiff_t offset) const {
    if (offset < 0 || static_cast<std::size_t>(offset) + sizeof(std::uint32_t) > bytes_.size()) return std::nullopt;
    std::uint32_t value = 0;
    std::memcpy(&value, bytes_.data() + offset, sizeof(value));
    return value;
}

bool RawInstance::storeReference(std::ptrdiff_t offset, Value object) {
    if (offset < 0 || static_cast<std::size_t>(offset) + 8 > bytes_.size()) return false;
    references_[offset] = std::move(object);
    return true;
}

Value RawInstance::toValue() const {
    Object object{ObjectStyle::classInstance, class_->name, "<" + class_->name + ">", {}};
    for (const ClassField& field : class_->fields) {
        const auto offset = static_cast<std::ptrdiff_t>(field.offset);
        if (field.kind == FieldKind::unsigned32) {
            if (const auto value = readUnsigned32(offset)) object.fields.push_back(Field{field.name, Value::unsigned32(*value)});
        } else {
            const auto found = references_.find(offset);
            object.fields.push_back(
                Field{field.name, found == references_.end() ? Value::none() : Value::some(found->second)});
        }
    }
    return Value::object(std::move(object));
}

}  // namespace vividra::kit
