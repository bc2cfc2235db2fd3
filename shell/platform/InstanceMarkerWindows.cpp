// Windows side of the single-instance marker: a named file mapping in the session's local
// namespace ("Local\\" names) holding the first copy's main window handle. Written against the
// Win32 documentation; built with MinGW and run under Wine by the Windows tests (the hand-over to
// a minimised and to a maximised first copy).
#include "shell/platform/Platform.h"

#include <QWidget>

#include <windows.h>

#include <cstdint>
#include <string>

namespace platform {

namespace {

class WindowsInstanceMarker final : public InstanceMarker
{
public:
    WindowsInstanceMarker(HANDLE mapping, HWND *shared, bool previous)
        : m_mapping(mapping), m_shared(shared), m_previous(previous)
    {
    }
    ~WindowsInstanceMarker() override
    {
        UnmapViewOfFile(m_shared);
        CloseHandle(m_mapping);
    }

    bool previousCopyRuns() const override { return m_previous; }

    void serve(QWidget &mainWindow, std::function<void()>) override
    {
        // The later copy brings the window forward itself (activatePreviousCopy).
        if (!m_previous)
            *m_shared = reinterpret_cast<HWND>(mainWindow.winId());
    }

    void activatePreviousCopy(int timeoutMs) override
    {
        const HWND first = m_previous ? *m_shared : nullptr;
        if (!first || !IsWindow(first))
            return;
        // Only a minimised window is restored, to the state it had (maximised, as a rule): a
        // restore sent to a maximised window would shrink it to its normal size.
        if (IsIconic(first)) {
            DWORD_PTR ignored = 0;
            SendMessageTimeoutW(first, WM_SYSCOMMAND, SC_RESTORE, 0, SMTO_ABORTIFHUNG, UINT(timeoutMs), &ignored);
            if (IsIconic(first))
                ShowWindowAsync(first, SW_RESTORE);
        }
        if (GetForegroundWindow() == first)
            return;
        const DWORD ours = GetCurrentThreadId();
        const DWORD theirs = GetWindowThreadProcessId(GetForegroundWindow(), nullptr);
        if (AttachThreadInput(ours, theirs, TRUE)) {
            BringWindowToTop(first);
            SetForegroundWindow(first);
            AttachThreadInput(ours, theirs, FALSE);
        } else {
            DWORD lockTimeout = 0;
            SystemParametersInfoW(SPI_GETFOREGROUNDLOCKTIMEOUT, 0, &lockTimeout, 0);
            SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, nullptr, 0);
            BringWindowToTop(first);
            SetForegroundWindow(first);
            SystemParametersInfoW(SPI_SETFOREGROUNDLOCKTIMEOUT, 0, reinterpret_cast<PVOID>(uintptr_t(lockTimeout)), 0);
        }
    }

private:
    HANDLE m_mapping;
    HWND *m_shared;
    bool m_previous;
};

} // namespace

std::unique_ptr<InstanceMarker> openInstanceMarker(const QString &identity)
{
    const std::wstring name = L"Local\\" + identity.toStdWString();
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, sizeof(HWND), name.c_str());
    if (!mapping)
        return nullptr;
    const bool previous = GetLastError() == ERROR_ALREADY_EXISTS;
    auto *shared = static_cast<HWND *>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(HWND)));
    if (!shared) {
        CloseHandle(mapping);
        return nullptr;
    }
    return std::make_unique<WindowsInstanceMarker>(mapping, shared, previous);
}

} // namespace platform
