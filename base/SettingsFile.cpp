/*
 * Walks the text once, byte by byte, through a state machine, and gathers pairs of name and value,
 * with a message for what is no assignment. A name runs up to its =, and a value to the end of its
 * line unless quotes or a backslash carry it on. Repeated names are all kept, in the order of the
 * text, and the caller chooses among them.
 */
#include "base/SettingsFile.h"

namespace settingsfile {

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

bool isLineEnd(char c)
{
    return c == '\n' || c == '\r';
}

// ASCII letters, digits and underscores only, so "export NAME" is refused for the blank inside it.
bool validName(const QByteArray &name)
{
    if (name.isEmpty() || (name.front() >= '0' && name.front() <= '9'))
        return false;
    for (char c : name) {
        const bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
        if (!ok)
            return false;
    }
    return true;
}

} // namespace

Parsed parse(const QByteArray &text)
{
    enum class State { PreKey, Key, PreValue, Value, ValueEscape, Single, Double, DoubleEscape, Comment, CommentEscape };
    Parsed parsed;
    State state = State::PreKey;
    QByteArray key;
    QByteArray value;
    qsizetype valueKeep = 0; // value's length without the blanks that end an unquoted part
    int line = 1;
    int keyLine = 1;

    auto noEquals = [&] {
        // Never the line itself: it may be a password without its name.
        parsed.unreadable << QStringLiteral("line %1: no =").arg(keyLine);
    };
    auto finish = [&] {
        // In "NAME = x" the blank before the = was gathered with the name.
        const QByteArray name = key.trimmed();
        if (!validName(name))
            parsed.unreadable << QStringLiteral("line %1: \"%2\" is not a setting's name").arg(keyLine).arg(QString::fromUtf8(name));
        else
            parsed.assignments.emplace_back(QString::fromUtf8(name), QString::fromUtf8(value.left(valueKeep)));
        key.clear();
        value.clear();
        valueKeep = 0;
        state = State::PreKey;
    };

    // Going by bytes is right for UTF-8, whose longer characters contain no ASCII byte that could
    // pass for a quote, a backslash or a line end.
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        switch (state) {
        case State::PreKey:
            // A comment starts only where a name could: NAME=1 # x has the value "1 # x".
            if (c == '#' || c == ';')
                state = State::Comment;
            else if (!isBlank(c)) {
                state = State::Key;
                keyLine = line;
                key = QByteArray(1, c);
            }
            break;
        case State::Key:
            // With CR LF the CR ends the line and PreKey passes over the LF as a blank, so one
            // line gives one message.
            if (isLineEnd(c)) {
                noEquals();
                key.clear();
                state = State::PreKey;
            } else if (c == '=') {
                state = State::PreValue;
            } else {
                key += c;
            }
            break;
        // Also reached after a closing quote, with the value so far kept: "a b" c gives a bc, as
        // the blanks between the parts are dropped.
        case State::PreValue:
            if (isLineEnd(c))
                finish();
            else if (c == '\'')
                state = State::Single;
            else if (c == '"')
                state = State::Double;
            else if (c == '\\')
                state = State::ValueEscape;
            else if (!isBlank(c)) {
                state = State::Value;
                value += c;
                valueKeep = value.size();
            }
            break;
        case State::Value:
            if (isLineEnd(c))
                finish();
            else if (c == '\\')
                state = State::ValueEscape;
            else {
                // Quotes inside an unquoted value are ordinary characters. Blanks are added too
                // but do not move valueKeep, so finish() cuts those at the end and keeps those in
                // the middle.
                value += c;
                if (!isBlank(c))
                    valueKeep = value.size();
            }
            break;
        case State::ValueEscape:
            state = State::Value;
            // A backslash before a line end joins the next line to the value. Before any other
            // character it is dropped, so C:\dir becomes C:dir, and an escaped blank at the end is
            // kept.
            if (!isLineEnd(c)) {
                value += c;
                valueKeep = value.size();
            }
            break;
        case State::Single:
            if (c == '\'')
                state = State::PreValue;
            else
                value += c;
            // Everything in quotes counts, blanks at the end and line ends included, so a quoted
            // value can span lines.
            valueKeep = value.size();
            break;
        case State::Double:
            if (c == '"')
                state = State::PreValue;
            else if (c == '\\')
                state = State::DoubleEscape;
            else
                value += c;
            valueKeep = value.size();
            break;
        case State::DoubleEscape:
            state = State::Double;
            // Only these four lose their backslash, and a line end vanishes with it. Before
            // anything else it stays, so "C:\dir" in double quotes is kept whole.
            if (c == '"' || c == '\\' || c == '`' || c == '$')
                value += c;
            else if (!isLineEnd(c))
                value += QByteArray("\\") + c;
            valueKeep = value.size();
            break;
        case State::Comment:
            if (c == '\\')
                state = State::CommentEscape;
            else if (isLineEnd(c))
                state = State::PreKey;
            break;
        case State::CommentEscape:
            // Whatever follows the backslash is skipped, so a comment whose backslash stands right
            // before an LF goes on in the next line.
            state = State::Comment;
            break;
        }
        // Counts the LF alone, so CR LF is one line, and does so in every state, so keyLine stays
        // right after a quoted value of several lines.
        if (c == '\n')
            ++line;
    }
    // The last line needs no line end; a quote left open there ends with the file.
    if (state == State::Key)
        noEquals();
    else if (state != State::PreKey && state != State::Comment && state != State::CommentEscape)
        finish();
    return parsed;
}

} // namespace settingsfile
