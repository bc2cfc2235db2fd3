#include "shell/platform/Supervisor.h"

#include "base/Log.h"
#include "base/Settings.h"

#include <string>

#include <windows.h>
#include <knownfolders.h>
#include <objbase.h>
#include <shlobj.h>
#include <shobjidl.h>

namespace platform {

namespace {

constexpr DWORD RestartAfterMilliseconds = 3000;

// The supervisor of this user's session: one at a time.
HANDLE claimSupervision()
{
    DWORD sessionId = 0;
    ProcessIdToSessionId(GetCurrentProcessId(), &sessionId);
    const std::wstring name = L"Local\\QUELVANE-SUPERVISOR-" + std::to_wstring(sessionId);
    HANDLE mutex = CreateMutexW(nullptr, TRUE, name.c_str());
    if (mutex && GetLastError() == ERROR_ALREADY_EXISTS) {
        CloseHandle(mutex);
        return nullptr;
    }
    return mutex;
}

// A job whose children end when its last handle closes: the supervisor's end, however it ends
// (taskkill /F included), ends the kiosk it started.
HANDLE jobEndingWithUs()
{
    HANDLE job = CreateJobObjectW(nullptr, nullptr);
    if (!job)
        return nullptr;
    JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
    limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(job, JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
        CloseHandle(job);
        return nullptr;
    }
    return job;
}

std::wstring ownPath()
{
    std::wstring path(32768, L'\0');
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), DWORD(path.size()));
    path.resize(length);
    return path;
}

// Starts the kiosk (this program without arguments) in the job; its process, or nullptr.
HANDLE startKiosk(const std::wstring &program, HANDLE job)
{
    std::wstring commandLine = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    if (!CreateProcessW(program.c_str(), commandLine.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                        nullptr, &startup, &started))
        return nullptr;
    // Windows 7 puts no process in two jobs: one started inside another job runs without ours.
    if (job && !AssignProcessToJobObject(job, started.hProcess))
        qCWarning(lcKiosk) << "the kiosk could not be tied to its supervisor, error" << GetLastError();
    ResumeThread(started.hThread);
    CloseHandle(started.hThread);
    return started.hProcess;
}

// An administrator's account, elevated or with UAC's filtered token: the technician's, never one
// the kiosk is to start with.
bool accountIsAdministrator()
{
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token))
        return true; // not known: no start-up entry
    TOKEN_ELEVATION_TYPE type = TokenElevationTypeDefault;
    DWORD size = 0;
    const bool known = GetTokenInformation(token, TokenElevationType, &type, sizeof type, &size);
    CloseHandle(token);
    if (!known)
        return true;
    if (type == TokenElevationTypeFull || type == TokenElevationTypeLimited)
        return true;
    // No split token (a standard account, or UAC turned off): the Administrators group decides.
    SID_IDENTIFIER_AUTHORITY nt = SECURITY_NT_AUTHORITY;
    PSID administrators = nullptr;
    if (!AllocateAndInitializeSid(&nt, 2, SECURITY_BUILTIN_DOMAIN_RID, DOMAIN_ALIAS_RID_ADMINS, 0, 0, 0, 0, 0, 0,
                                  &administrators))
        return true;
    BOOL member = TRUE;
    if (!CheckTokenMembership(nullptr, administrators, &member))
        member = TRUE;
    FreeSid(administrators);
    return member;
}

std::wstring currentFolder()
{
    std::wstring folder(32768, L'\0');
    folder.resize(GetCurrentDirectoryW(DWORD(folder.size()), folder.data()));
    return folder;
}

// The account's own start-up entry: a shortcut in its Startup folder that runs the kiosk under its
// supervisor in the folder this one was started in. Made at the first start in an account that is
// not an administrator's, so that the account the shop signs in with starts the kiosk and the
// technician's never does; an installer run as an administrator could only make the
// administrator's. QUELVANE_START_WITH_WINDOWS: 0 makes none, 1 makes one in any account.
void makeStartUpEntry(const std::wstring &program)
{
    const QString setting = settings::value("QUELVANE_START_WITH_WINDOWS").trimmed();
    if (setting == QLatin1String("0"))
        return;
    // Said, so that a technician trying the kiosk in an administrator's account knows why it will
    // not start at the next sign-in.
    if (setting != QLatin1String("1") && accountIsAdministrator()) {
        qCInfo(lcKiosk) << "no start-up entry in this account, an administrator's: the kiosk's own account makes its own"
                           " at its first start (QUELVANE_START_WITH_WINDOWS=1 makes one here)";
        return;
    }
    PWSTR startup = nullptr;
    if (FAILED(SHGetKnownFolderPath(FOLDERID_Startup, 0, nullptr, &startup)))
        return;
    const std::wstring path = std::wstring(startup) + L"\\Quelvane price checker.lnk";
    CoTaskMemFree(startup);
    if (GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES)
        return;
    const HRESULT com = CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    IShellLinkW *link = nullptr;
    IPersistFile *file = nullptr;
    bool made = false;
    if (SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                   reinterpret_cast<void **>(&link)))) {
        link->SetPath(program.c_str());
        link->SetArguments(L"--supervise");
        link->SetWorkingDirectory(currentFolder().c_str());
        link->SetDescription(L"Starts the price checker when this account signs in");
        if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file)))) {
            made = SUCCEEDED(file->Save(path.c_str(), TRUE));
            file->Release();
        }
        link->Release();
    }
    if (SUCCEEDED(com))
        CoUninitialize();
    if (made)
        qCInfo(lcKiosk).noquote() << "made this account's start-up entry:" << QString::fromStdWString(path);
    else
        qCWarning(lcKiosk).noquote() << "this account's start-up entry could not be made:" << QString::fromStdWString(path);
}

} // namespace

bool hasSupervisor()
{
    return true;
}

int superviseKiosk()
{
    const std::wstring program = ownPath();
    HANDLE supervision = claimSupervision();
    HANDLE job = supervision ? jobEndingWithUs() : nullptr;
    if (!supervision)
        qCInfo(lcKiosk) << "a supervisor runs already in this session: the kiosk is started once";
    else
        qCInfo(lcKiosk) << "supervisor started: the kiosk is started again 3 s after it ends";
    if (supervision)
        makeStartUpEntry(program);
    for (;;) {
        HANDLE kiosk = startKiosk(program, job);
        DWORD status = 0;
        if (kiosk) {
            WaitForSingleObject(kiosk, INFINITE);
            GetExitCodeProcess(kiosk, &status);
            CloseHandle(kiosk);
        } else {
            qCWarning(lcKiosk) << "the kiosk could not be started, error" << GetLastError();
        }
        if (!supervision)
            return int(status);
        // The session ends (signing out, shutting down): nothing is started again.
        if (GetSystemMetrics(SM_SHUTTINGDOWN))
            return 0;
        qCWarning(lcKiosk).noquote() << QStringLiteral("the kiosk ended with status %1; starting it again in 3 s").arg(status);
        Sleep(RestartAfterMilliseconds);
        if (GetSystemMetrics(SM_SHUTTINGDOWN))
            return 0;
    }
}

} // namespace platform
