// Windows side of the layered splash and the "LOGO" resource. Written against the Win32
// documentation; built with MinGW and run under Wine by the Windows tests (keeping the screen on
// excepted, which Wine only pretends to do).
#include "shell/platform/Platform.h"

#include <QWidget>

#include <windows.h>

#include <cstring>

namespace platform {

void showLayered(QWidget &window, const QImage &premultiplied)
{
    const QImage image = premultiplied.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    const auto hwnd = reinterpret_cast<HWND>(window.winId());
    SetWindowLongW(hwnd, GWL_EXSTYLE, GetWindowLongW(hwnd, GWL_EXSTYLE) | WS_EX_LAYERED);

    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = image.width();
    info.bmiHeader.biHeight = -image.height(); // top row first
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    HDC screen = GetDC(nullptr);
    HDC memory = CreateCompatibleDC(screen);
    void *bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(memory, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (bitmap && bits) {
        for (int y = 0; y < image.height(); ++y)
            std::memcpy(static_cast<uchar *>(bits) + y * image.width() * 4, image.constScanLine(y), image.width() * 4);
        HGDIOBJ previous = SelectObject(memory, bitmap);
        BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        SIZE size{image.width(), image.height()};
        POINT source{0, 0};
        if (!UpdateLayeredWindow(hwnd, nullptr, nullptr, &size, memory, &source, 0, &blend, ULW_ALPHA))
            qWarning("the splash could not be drawn as a layered window (error %lu)", GetLastError());
        SelectObject(memory, previous);
        DeleteObject(bitmap);
    }
    DeleteDC(memory);
    ReleaseDC(nullptr, screen);
}

QByteArray logoResource()
{
    HRSRC found = FindResourceW(nullptr, L"LOGO", MAKEINTRESOURCEW(10) /* RT_RCDATA */);
    HGLOBAL loaded = found ? LoadResource(nullptr, found) : nullptr;
    const void *data = loaded ? LockResource(loaded) : nullptr;
    return data ? QByteArray(static_cast<const char *>(data), int(SizeofResource(nullptr, found))) : QByteArray();
}

bool displayReachable(QString *)
{
    return true; // a Windows session always has its desktop
}

bool keepScreenOn()
{
    // Holds for as long as the user-interface thread lives.
    return SetThreadExecutionState(ES_CONTINUOUS | ES_DISPLAY_REQUIRED | ES_SYSTEM_REQUIRED) != 0;
}

} // namespace platform
