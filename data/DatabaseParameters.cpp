/*
 * Packs a login into the parameter block an attachment sends and encodes the database name to
 * match; both sides use UTF-8, so neither encoding can change alone.
 */
#include "data/DatabaseParameters.h"

using namespace Firebird;

namespace dpb {

namespace {

constexpr int Dialect = 3;

} // namespace

QByteArray build(const fb::Client &client, const Login &login)
{
    fb::Status st(client);
    fb::Disposable<IXpbBuilder> dpb(client.util()->getXpbBuilder(&st, IXpbBuilder::DPB, nullptr, 0));
    dpb->insertTag(&st, isc_dpb_utf8_filename);
    dpb->insertString(&st, isc_dpb_user_name, login.user.toUtf8().constData());
    dpb->insertString(&st, isc_dpb_password, login.password.toUtf8().constData());
    dpb->insertInt(&st, isc_dpb_sql_dialect, Dialect);
    // Zero or a negative time-out adds no tag, which leaves the wait to the client.
    if (login.connectTimeoutSeconds > 0)
        dpb->insertInt(&st, isc_dpb_connect_timeout, login.connectTimeoutSeconds);
    const unsigned char *buffer = dpb->getBuffer(&st);
    const unsigned length = dpb->getBufferLength(&st);
    // Copies the bytes out, since the buffer belongs to the builder, which is disposed of on
    // return.
    return QByteArray(reinterpret_cast<const char *>(buffer), length);
}

QByteArray encodedName(const QString &database)
{
    return database.toUtf8();
}

} // namespace dpb
