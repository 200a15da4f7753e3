// The text console (UEFI 2.10, chapter 12) and the keyboard layout (section 34.8).
#pragma once

#include "efi/include/types.h"

namespace vestrel::efi {

struct EFI_INPUT_KEY {
    u16 ScanCode;
    char16_t UnicodeChar;
};

struct EFI_SIMPLE_TEXT_INPUT_PROTOCOL {
    UnusedService Reset;
    EFI_STATUS (*ReadKeyStroke)(EFI_SIMPLE_TEXT_INPUT_PROTOCOL* self, EFI_INPUT_KEY* key);
    EFI_EVENT WaitForKey;
};

inline constexpr u8 EFI_LIGHTGRAY = 0x07;
inline constexpr u8 EFI_BRIGHT = 0x08;
inline constexpr u8 EFI_LIGHTRED = 0x0c;
inline constexpr u8 EFI_YELLOW = 0x0e;
inline constexpr u8 EFI_WHITE = 0x0f;

struct SIMPLE_TEXT_OUTPUT_MODE {
    i32 MaxMode;
    i32 Mode;
    i32 Attribute;
    i32 CursorColumn;
    i32 CursorRow;
    BOOLEAN CursorVisible;
};
static_assert(sizeof(SIMPLE_TEXT_OUTPUT_MODE) == 24);

struct EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL {
    UnusedService Reset;
    EFI_STATUS (*OutputString)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, const char16_t* text);
    UnusedService TestString;
    UnusedService QueryMode;
    UnusedService SetMode;
    EFI_STATUS (*SetAttribute)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, size_t attribute);
    UnusedService ClearScreen;
    UnusedService SetCursorPosition;
    EFI_STATUS (*EnableCursor)(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL* self, BOOLEAN visible);
    SIMPLE_TEXT_OUTPUT_MODE* Mode;
};
static_assert(sizeof(EFI_SIMPLE_TEXT_OUTPUT_PROTOCOL) == 10 * sizeof(void*));

/// Marks the handles that the console writes to; there is no interface behind it.
inline constexpr EFI_GUID EFI_CONSOLE_OUT_DEVICE_GUID = "d3b36f2c-d551-11d4-9a46-0090273fc14d"_guid;

enum class ScreenMode : u32 { text, graphics };

/// Older than UEFI and no part of it, but some firmware shows no graphics until told through this.
struct EFI_CONSOLE_CONTROL_PROTOCOL {
    static constexpr EFI_GUID guid = "f42f7782-012e-4c12-9956-49f94304f721"_guid;

    EFI_STATUS (*GetMode)(EFI_CONSOLE_CONTROL_PROTOCOL* self, ScreenMode* mode, BOOLEAN* has_graphics,
                          BOOLEAN* input_locked);
    EFI_STATUS (*SetMode)(EFI_CONSOLE_CONTROL_PROTOCOL* self, ScreenMode mode);
};

/// The key descriptors follow, and then the descriptions: a u16 count and that many UTF-16 strings.
struct [[gnu::packed]] EFI_HII_KEYBOARD_LAYOUT {
    u16 LayoutLength;
    EFI_GUID Guid;
    u32 LayoutDescriptorStringOffset;
    u8 DescriptorCount;
};
static_assert(sizeof(EFI_HII_KEYBOARD_LAYOUT) == 23);

struct EFI_HII_DATABASE_PROTOCOL {
    static constexpr EFI_GUID guid = "ef9fc172-a1b2-4693-b327-6d32fc416042"_guid;

    UnusedService NewPackageList;
    UnusedService RemovePackageList;
    UnusedService UpdatePackageList;
    UnusedService ListPackageLists;
    UnusedService ExportPackageLists;
    UnusedService RegisterPackageNotify;
    UnusedService UnregisterPackageNotify;
    UnusedService FindKeyboardLayouts;
    EFI_STATUS (*GetKeyboardLayout)(EFI_HII_DATABASE_PROTOCOL* self, const EFI_GUID* which, u16* length,
                                    EFI_HII_KEYBOARD_LAYOUT* layout);
    UnusedService SetKeyboardLayout;
    UnusedService GetPackageListHandle;
};

} // namespace vestrel::efi
