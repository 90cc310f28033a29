// The icon a Windows program carries, as Explorer, the taskbar and Alt+Tab
// read it from the .exe: one icon group, the program's icon, with an image
// at each usual size, each of which makes an icon of its size. Prints one
// "PASS name" or "FAIL name: why" line per check; the exit code is 1 when a
// check failed.
//
//   icon_test.exe PROGRAM.exe

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gui/win32/icon.h"

namespace {

// The sizes the icon is drawn at, in pixels.
const std::vector<int> EXPECTED_SIZES = {16, 24, 32, 48, 64, 128, 256};
// The icon format version that CreateIconFromResourceEx takes.
constexpr DWORD ICON_FORMAT_VERSION = 0x00030000;

// An icon group resource: a header of three 16-bit words (reserved, type,
// count), then one 14-byte entry per image.
constexpr std::size_t GROUP_HEADER_BYTES = 6;
constexpr std::size_t GROUP_ENTRY_BYTES = 14;

struct GroupEntry {
    int width = 0;
    int height = 0;
    int bits = 0;
    WORD id = 0;
};

int failed = 0;

void check(bool ok, const std::string& name, const std::string& why = {}) {
    std::printf(ok ? "PASS %s\n" : "FAIL %s: %s\n", name.c_str(), why.c_str());
    failed += ok ? 0 : 1;
}

WORD word_at(const BYTE* bytes) {
    WORD value = 0;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// The images an icon group lists; a size of 256 is written as 0.
std::vector<GroupEntry> group_entries(const BYTE* group, DWORD length) {
    std::vector<GroupEntry> entries;
    if (length < GROUP_HEADER_BYTES) {
        return entries;
    }
    std::size_t count = word_at(group + 4);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t at = GROUP_HEADER_BYTES + i * GROUP_ENTRY_BYTES;
        if (at + GROUP_ENTRY_BYTES > length) {
            break;
        }
        const BYTE* entry = group + at;
        entries.push_back({entry[0] == 0 ? 256 : entry[0], entry[1] == 0 ? 256 : entry[1],
                           word_at(entry + 6), word_at(entry + 12)});
    }
    return entries;
}

// The bytes of one resource; empty when the module has none by that name.
std::vector<BYTE> resource_bytes(HMODULE module, LPCWSTR name, LPCWSTR type) {
    HRSRC found = FindResourceW(module, name, type);
    HGLOBAL loaded = found != nullptr ? LoadResource(module, found) : nullptr;
    const void* bytes = loaded != nullptr ? LockResource(loaded) : nullptr;
    if (bytes == nullptr) {
        return {};
    }
    const auto* first = static_cast<const BYTE*>(bytes);
    return std::vector<BYTE>(first, first + SizeofResource(module, found));
}

std::vector<LPWSTR> group_names(HMODULE module) {
    std::vector<LPWSTR> names;
    EnumResourceNamesW(
        module, RT_GROUP_ICON,
        [](HMODULE, LPCWSTR, LPWSTR name, LONG_PTR param) -> BOOL {
            reinterpret_cast<std::vector<LPWSTR>*>(param)->push_back(name);
            return TRUE;
        },
        reinterpret_cast<LONG_PTR>(&names));
    return names;
}

// The size of the picture an icon resource makes, 0 x 0 when it makes none.
SIZE made_icon_size(std::vector<BYTE>& image, const GroupEntry& entry) {
    SIZE size{};
    HICON icon =
        CreateIconFromResourceEx(image.data(), static_cast<DWORD>(image.size()), TRUE,
                                 ICON_FORMAT_VERSION, entry.width, entry.height, LR_DEFAULTCOLOR);
    ICONINFO info{};
    if (icon != nullptr && GetIconInfo(icon, &info)) {
        BITMAP bitmap{};
        if (GetObjectW(info.hbmColor != nullptr ? info.hbmColor : info.hbmMask, sizeof bitmap,
                       &bitmap) != 0) {
            size = {bitmap.bmWidth, bitmap.bmHeight};
        }
        DeleteObject(info.hbmColor);
        DeleteObject(info.hbmMask);
    }
    if (icon != nullptr) {
        DestroyIcon(icon);
    }
    return size;
}

} // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: icon_test.exe PROGRAM.exe\n");
        return 2;
    }
    HMODULE module =
        LoadLibraryExW(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
    check(module != nullptr, "the program's resources are read");
    if (module == nullptr) {
        return 1;
    }

    // Explorer shows the first icon group of the file: it must be the
    // program's own, and the only one.
    std::vector<LPWSTR> groups = group_names(module);
    check(groups.size() == 1 && IS_INTRESOURCE(groups[0]) &&
              reinterpret_cast<ULONG_PTR>(groups[0]) == IDI_BOBINALIX,
          "one icon group, the program's icon", std::to_string(groups.size()) + " groups");

    std::vector<BYTE> group =
        resource_bytes(module, MAKEINTRESOURCEW(IDI_BOBINALIX), RT_GROUP_ICON);
    std::vector<GroupEntry> entries = group_entries(group.data(), static_cast<DWORD>(group.size()));
    std::string sizes;
    std::vector<int> widths;
    for (const GroupEntry& entry : entries) {
        sizes += std::to_string(entry.width) + "x" + std::to_string(entry.height) + " ";
        widths.push_back(entry.width == entry.height ? entry.width : 0);
    }
    check(widths == EXPECTED_SIZES, "the icon has an image at each usual size", sizes);

    for (const GroupEntry& entry : entries) {
        std::vector<BYTE> image = resource_bytes(module, MAKEINTRESOURCEW(entry.id), RT_ICON);
        SIZE made = made_icon_size(image, entry);
        check(entry.bits == 32 && made.cx == entry.width && made.cy == entry.height,
              "the " + std::to_string(entry.width) + "-pixel image makes an icon of its size",
              std::to_string(made.cx) + " x " + std::to_string(made.cy) + ", " +
                  std::to_string(entry.bits) + " bits");
    }
    FreeLibrary(module);
    std::printf("icon: %d failed\n", failed);
    return failed == 0 ? 0 : 1;
}
