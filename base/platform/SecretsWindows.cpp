#include "base/platform/Secrets.h"

#include <windows.h>
#include <dpapi.h>

#include <string_view>

namespace platform {

namespace {

// What the protected bytes are for: a blob made for something else is not taken for the password.
const wchar_t *const Purpose = L"Quelvane database password";

} // namespace

bool protectsSecrets()
{
    return true;
}

QByteArray protectSecret(const QString &secret)
{
    const QByteArray plain = secret.toUtf8();
    DATA_BLOB in{DWORD(plain.size()), reinterpret_cast<BYTE *>(const_cast<char *>(plain.constData()))};
    DATA_BLOB out{};
    if (!CryptProtectData(&in, Purpose, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return {};
    QByteArray result(reinterpret_cast<const char *>(out.pbData), qsizetype(out.cbData));
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return result;
}

std::optional<QString> unprotectSecret(const QByteArray &protectedBytes)
{
    DATA_BLOB in{DWORD(protectedBytes.size()), reinterpret_cast<BYTE *>(const_cast<char *>(protectedBytes.constData()))};
    DATA_BLOB out{};
    LPWSTR purpose = nullptr;
    if (!CryptUnprotectData(&in, &purpose, nullptr, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out))
        return std::nullopt;
    const bool ours = purpose && std::wstring_view(purpose) == std::wstring_view(Purpose);
    if (purpose)
        LocalFree(purpose);
    std::optional<QString> result;
    if (ours)
        result = QString::fromUtf8(reinterpret_cast<const char *>(out.pbData), qsizetype(out.cbData));
    SecureZeroMemory(out.pbData, out.cbData);
    LocalFree(out.pbData);
    return result;
}

bool readableByOthers(const QString &)
{
    // The file lies in the user's own local application data, which Windows keeps from other
    // standard users; the password in it is protected besides.
    return false;
}

bool restrictToOwner(const QString &)
{
    return true;
}

} // namespace platform
