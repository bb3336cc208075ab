/*
 * Logs a value's reflected tree into the extension log: each level writes a header line and one
 * line per child, then recurses into non-leaf children with one less depth and two more indent
 * levels.
 */
#include "SkyloomExtension/Logging/DumpMirror.hpp"

#include <string>

#include "WallpaperCore/Support/Text.hpp"

namespace vividra::extension {

namespace {

// The unqualified name of the value's type: an object's class without its module, else the
// kind of value; a dictionary entry is a tuple.
std::string typeName(const kit::Reflection& reflection) {
    const kit::Value* value = reflection.value();
    // A reflection without a value is a dictionary entry, reported as "tuple".
    if (!value) return "tuple";
    if (const kit::Object* object = value->asObject()) {
        // Keeps the text after the last dot, so "Module.Wallpaper" gives "Wallpaper"; a name
        // without a dot is kept whole.
        const auto dot = object->className.rfind('.');
        return dot == std::string::npos ? object->className : object->className.substr(dot + 1);
    }
    return std::string(kit::kindName(value->kind()));
}

bool isLeafKind(const kit::Reflection& reflection) {
    const kit::Value* value = reflection.value();
    if (!value) return false;
    const auto kind = value->kind();
    // These kinds are not descended into, even when they report children, since their description
    // already shows them.
    return kind == kit::Value::Kind::text || kind == kit::Value::Kind::bytes || kind == kit::Value::Kind::url;
}

void dump(ExtensionLog& log, const kit::Reflection& reflection, std::string_view label, int depth, int indent) {
    // Negative indents clamp to zero; an indent of 2 gives four spaces.
    const std::string indentation(static_cast<std::size_t>(std::max(indent, 0)) * 2, ' ');
    const auto children = reflection.children();
    log.write(indentation + "[" + std::string(label) + "] type=" + typeName(reflection) +
              " children=" + std::to_string(children.size()));
    // With the default depth 3, headers appear for four levels, and the deepest header lists no
    // children.
    if (depth <= 0) return;
    for (const kit::ReflectedChild& child : children) {
        // A child without a label shows as "?".
        const std::string childLabel = child.label ? std::string(*child.label) : std::string("?");
        const std::string description = child.value.description();
        log.write(indentation + "  ." + childLabel + " = " +
                  std::string(text::prefixCharacters(description, 200)));
        if (!isLeafKind(child.value) && !child.value.children().empty()) {
            // The child's label becomes its header label.
            dump(log, child.value, childLabel, depth - 1, indent + 2);
        }
    }
}

}  // namespace

void dumpMirror(ExtensionLog& log, const kit::Value& value, std::string_view label, int depth, int indent) {
    dump(log, kit::Reflection(value), label, depth, indent);
}

void dumpMirror(const kit::Value& value, std::string_view label, int depth, int indent) {
    dumpMirror(ExtensionLog::shared(), value, label, depth, indent);
}

}  // namespace vividra::extension
