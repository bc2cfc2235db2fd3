#pragma once

#include <QString>

// A text a technician reads, written once in each language it is read in: English where the
// command line and the log say it, Arabic and French where the set-up window does. Each language's
// sentence is whole (no sentence is pieced together from another language's words). A text
// without a translation of its own (a server's message, a path, a statement) is the same in all
// three.
struct Wording
{
    QString english, arabic, french;

    // The same text in every language.
    static Wording as(const QString &text) { return {text, text, text}; }

    bool isEmpty() const { return english.isEmpty() && arabic.isEmpty() && french.isEmpty(); }
    bool translated() const { return arabic != english || french != english; }

    // As the set-up window shows it: "Arabic — French", once when both are the same. The French
    // half is isolated (U+2066 … U+2069) so that its closing punctuation stays at its end in a
    // right-to-left line; a value inside the Arabic is isolated by ltr().
    QString bilingual() const
    {
        if (arabic == french)
            return arabic;
        return arabic + QStringLiteral(" — ") + QChar(0x2066) + french + QChar(0x2069);
    }

    // A value (a path, a server, a name, a figure followed by a unit) left to right inside an
    // Arabic sentence: its slashes, colons and digits keep their order.
    static QString ltr(const QString &value) { return QChar(0x2066) + value + QChar(0x2069); }

    // Each language's text with the same value in place of %1 (in Arabic kept left to right).
    Wording arg(const QString &value) const
    {
        const auto put = [](const QString &text, const QString &in) { return text.isEmpty() ? text : text.arg(in); };
        return {put(english, value), put(arabic, ltr(value)), put(french, value)};
    }
    Wording arg(qint64 value) const { return arg(QString::number(value)); }

    // Each language's own text followed by the other's: "what; what to do".
    Wording operator+(const Wording &more) const { return {english + more.english, arabic + more.arabic, french + more.french}; }
    bool operator==(const Wording &other) const
    {
        return english == other.english && arabic == other.arabic && french == other.french;
    }
};
