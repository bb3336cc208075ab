#pragma once
// The table of classes that the framework module exports: what a class runtime knows of
// each class (its name, instance size and named fields at their offsets). C layout, so
// that the module and the loader agree without sharing any C++ library state.

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum WallpaperKitFieldKind {
    WallpaperKitFieldUnsigned32 = 0,  // 4 bytes in the machine's byte order
    WallpaperKitFieldReference = 1,   // an 8-byte slot holding a strong reference to an object
};

struct WallpaperKitField {
    const char* name;
    uint32_t offset;
    uint32_t kind;  // enum WallpaperKitFieldKind
};

struct WallpaperKitClass {
    const char* name;
    uint32_t instanceSize;  // bytes, the 8-byte object header included
    uint32_t fieldCount;
    const struct WallpaperKitField* fields;
};

struct WallpaperKitClassTable {
    uint32_t version;  // 1
    uint32_t classCount;
    const struct WallpaperKitClass* classes;
};

// The one symbol of the module.
#define WALLPAPER_KIT_CLASS_TABLE_SYMBOL "WallpaperExtensionKitClassTable"
const struct WallpaperKitClassTable* WallpaperExtensionKitClassTable(void);

#ifdef __cplusplus
}
#endif
