#pragma once

#include "data/CharacterSets.h"
#include "data/Firebird.h"
#include "data/Value.h"

#include <vector>

// Turns rows of the client's messages into values and values into input messages, blobs
// included, for one transaction of one attachment.
class MessageCodec
{
public:
    MessageCodec(const fb::Client &client, Firebird::IAttachment *attachment, Firebird::ITransaction *transaction,
                 const CharacterSets &texts)
        : m_client(client), m_attachment(attachment), m_transaction(transaction), m_texts(texts)
    {
    }

    // What the columns of a message are, and where their values lie in it.
    static std::vector<ColumnInfo> columns(const fb::Client &client, Firebird::IMessageMetadata *meta);

    // A row of a message laid out as the columns say. A blob column's content is read when
    // contentRead says so for it (BlobContent::readOf), else it comes as an UnreadBlob.
    Row readRow(const std::vector<ColumnInfo> &cols, const unsigned char *buffer,
                const std::vector<bool> &contentRead) const;

    // Builds the input message for the given values on the statement's own parameter description;
    // `built` receives the description the message follows.
    std::vector<unsigned char> writeParams(Firebird::IMessageMetadata *described, const std::vector<Value> &params,
                                           fb::Ref<Firebird::IMessageMetadata> &built) const;

private:
    // The message in the statement's own description, or nothing when the values do not fit it.
    std::vector<unsigned char> writeIntoDescribed(Firebird::IMessageMetadata *described,
                                                  const std::vector<ColumnInfo> &cols,
                                                  const std::vector<Value> &params) const;
    Value readValue(const ColumnInfo &c, const unsigned char *p, bool contentRead) const;
    Value readText(const ColumnInfo &c, const char *data, qsizetype size) const;
    Value readBlob(const ColumnInfo &c, ISC_QUAD id) const;
    ISC_QUAD writeBlob(const QByteArray &bytes) const;
    QDate decodeDate(ISC_DATE d) const;
    QTime decodeTime(ISC_TIME t) const;
    ISC_DATE encodeDate(const QDate &d) const;
    ISC_TIME encodeTime(const QTime &t) const;

    const fb::Client &m_client;
    Firebird::IAttachment *m_attachment;
    Firebird::ITransaction *m_transaction;
    const CharacterSets &m_texts;
};
