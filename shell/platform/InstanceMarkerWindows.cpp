// Windows side of the single-instance marker: a named file mapping in the session's local
// namespace ("Local\\" names) holding the first copy's main window handle. Written against the
// Win32 documentation; built with MinGW and run under Wine by the Windows tests (the hand-over to
// a minimised and to a maximised first copy).
#include "shell/platform/Platform.h"

#include <QWidget>

#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdint>
#include <string>
#include <vector>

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

namespace {

// The user's own security identifier, as text ("S-1-5-21-..."); empty when it cannot be read.
std::wstring currentUserSid()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return {};
    DWORD size = 0;
    GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> buffer(size);
    std::wstring text;
    if (size > 0 && GetTokenInformation(token, TokenUser, buffer.data(), size, &size)) {
        LPWSTR sid = nullptr;
        if (ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER *>(buffer.data())->User.Sid, &sid)) {
            text = sid;
            LocalFree(sid);
        }
    }
    CloseHandle(token);
    return text;
}

// Whether the object's owner is the user: a marker another account made first is not ours.
bool ownedBy(HANDLE object, const std::wstring &userSid)
{
    PSID owner = nullptr;
    PSECURITY_DESCRIPTOR descriptor = nullptr;
    if (GetSecurityInfo(object, SE_KERNEL_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr, nullptr, nullptr,
                        &descriptor) != ERROR_SUCCESS)
        return false;
    LPWSTR text = nullptr;
    const bool same = ConvertSidToStringSidW(owner, &text) && userSid == text;
    if (text)
        LocalFree(text);
    LocalFree(descriptor);
    return same;
}

} // namespace


// The marker's window handle carries no request but the restore: a kiosk running takes its
// set-up files again at its next start. Whether one runs is told by its marker.
SetUpAgainAnswer askFirstCopyToSetUpAgain(const QString &identity, int)
{
    const std::wstring user = currentUserSid();
    if (user.empty())
        return SetUpAgainAnswer::CannotAsk;
    const std::wstring name = L"Local\\" + identity.toStdWString() + L"-" + user;
    HANDLE mapping = OpenFileMappingW(FILE_MAP_READ, FALSE, name.c_str());
    if (!mapping)
        return SetUpAgainAnswer::NoCopyRuns;
    CloseHandle(mapping);
    return SetUpAgainAnswer::CannotAsk;
}

std::unique_ptr<InstanceMarker> openInstanceMarker(const QString &identity)
{
    // Named for the user and open to the user alone: another account's process in the session
    // can neither take the name first nor write into it.
    const std::wstring user = currentUserSid();
    if (user.empty())
        return nullptr;
    const std::wstring name = L"Local\\" + identity.toStdWString() + L"-" + user;
    // The owner is set to the user: left to the default, it is the token's default owner, which
    // for an administrator is the Administrators group, and the later copy would not know it.
    const std::wstring sddl = L"O:" + user + L"D:P(A;;GA;;;" + user + L")";
    SECURITY_ATTRIBUTES attributes{sizeof(SECURITY_ATTRIBUTES), nullptr, FALSE};
    if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1,
                                                              &attributes.lpSecurityDescriptor, nullptr))
        return nullptr;
    HANDLE mapping = CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0, sizeof(HWND), name.c_str());
    const DWORD created = GetLastError();
    LocalFree(attributes.lpSecurityDescriptor);
    if (!mapping)
        return nullptr;
    const bool previous = created == ERROR_ALREADY_EXISTS;
    if (previous && !ownedBy(mapping, user)) {
        CloseHandle(mapping);
        return nullptr;
    }
    auto *shared = static_cast<HWND *>(MapViewOfFile(mapping, FILE_MAP_ALL_ACCESS, 0, 0, sizeof(HWND)));
    if (!shared) {
        CloseHandle(mapping);
        return nullptr;
    }
    return std::make_unique<WindowsInstanceMarker>(mapping, shared, previous);
}

} // namespace platform
