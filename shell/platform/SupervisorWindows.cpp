#include "shell/platform/Supervisor.h"

#include "base/Log.h"

#include <string>

#include <windows.h>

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
