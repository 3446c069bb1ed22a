/*
 * Implements the terminal prompt boxes, which write a caption and text to the output stream and
 * then, only when interactive, read a line from the input stream. readLine is the single input
 * path. It can hide the echo with TEchoOff, and it treats end of input as a cancel, clearing the
 * stream's error so a later prompt can read again. When not interactive, InputBox and ChoiceBox
 * cancel and Question takes its answer from the mode. ChoiceBox repeats its question until it gets
 * a valid number, a listed text or, with freeText, any text.
 */
#include "cli/TerminalPrompts.h"

#include <termios.h>
#include <unistd.h>

#include <QDir>
#include <QTemporaryFile>

namespace {

bool IsTerminal(FILE* file) {
    // A null file gives false, and isatty returns 1 only for a terminal.
    return file && isatty(fileno(file)) == 1;
}

// The match is case-sensitive, so "JPG" is not a known type and gets no file.
bool IsKnownPictureType(const QString& type) {
    static const QStringList kTypes = {QStringLiteral("jpg"), QStringLiteral("gif"),
                                       QStringLiteral("png"), QStringLiteral("bmp")};
    return kTypes.contains(type);
}

std::optional<bool> ParseYesNo(const QString& reply) {
    // The reply is trimmed and lowercased, so " TAK " counts as yes; any other word gives nullopt,
    // and Question then asks again.
    const QString word = reply.trimmed().toLower();
    if (word == u"t" || word == u"tak" || word == u"y" || word == u"yes") {
        return true;
    }
    if (word == u"n" || word == u"nie" || word == u"no") {
        return false;
    }
    return std::nullopt;
}

QString YesNo(bool yes) {
    return yes ? QStringLiteral("Tak") : QStringLiteral("Nie");
}

// Turns terminal echo off for its lifetime.
class TEchoOff {
public:
    explicit TEchoOff(int fd) : m_fd(fd) {
        // When tcgetattr fails, for instance on a pipe, m_active stays false and the destructor
        // leaves the settings alone.
        if (tcgetattr(m_fd, &m_saved) == 0) {
            termios quiet = m_saved;
            // Only ECHO is cleared, so line input stays on and Enter still ends the line.
            quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
            // TCSANOW keeps what the user typed ahead.
            m_active = tcsetattr(m_fd, TCSANOW, &quiet) == 0;
        }
    }
    ~TEchoOff() {
        if (m_active) {
            // The settings saved at construction are put back, including the echo flag.
            tcsetattr(m_fd, TCSANOW, &m_saved);
        }
    }
    TEchoOff(const TEchoOff&) = delete;
    TEchoOff& operator=(const TEchoOff&) = delete;

private:
    int m_fd;
    termios m_saved{};
    bool m_active = false;
};

}  // namespace

QString TerminalText(const QString& text) {
    QString out = text;
    // CR LF is replaced before lone CR, so "a\r\nb" becomes "a\nb"; the other order would give
    // "a\n\nb".
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(u'\r', u'\n');
    return out;
}

TTerminalPrompts::TTerminalPrompts(TAnswerMode mode, FILE* in, FILE* out)
    : m_mode(mode),
      m_in(in),
      m_out(out),
      m_interactive(mode == TAnswerMode::Ask && IsTerminal(in)) {}

void TTerminalPrompts::write(const QString& text) {
    // Without an output stream, writes are dropped.
    if (!m_out) {
        return;
    }
    const QByteArray bytes = text.toUtf8();
    fwrite(bytes.constData(), 1, static_cast<size_t>(bytes.size()), m_out);
    // The flush makes a prompt appear before fgetc blocks waiting for the answer.
    fflush(m_out);
}

void TTerminalPrompts::writeHeader(const QString& title, const QString& text) {
    QString body = TerminalText(text);
    // The ensured line end makes the prompt that follows start on its own line.
    if (!body.endsWith(u'\n')) {
        body += u'\n';
    }
    write(PromptCaption(title) + u'\n' + body);
}

std::optional<QString> TTerminalPrompts::readLine(bool hideInput) {
    if (!m_in) {
        return std::nullopt;
    }
    // Holding TEchoOff in an optional restores the echo when readLine returns, on every path.
    std::optional<TEchoOff> echoOff;
    if (hideInput) {
        echoOff.emplace(fileno(m_in));
    }
    QByteArray line;
    bool gotAny = false;
    // Input is read byte by byte up to LF or EOF, so a last line without LF is still returned.
    for (int c = fgetc(m_in); c != EOF; c = fgetc(m_in)) {
        gotAny = true;
        if (c == '\n') {
            break;
        }
        line.append(static_cast<char>(c));
    }
    if (hideInput) {
        // The user's Enter was not echoed either.
        write(QStringLiteral("\n"));
    }
    // gotAny is false only when EOF came before any byte; a bare Enter gives an empty string, not
    // nullopt.
    if (!gotAny) {
        // A terminal's Ctrl+D ends only this answer; the next prompt may read again.
        clearerr(m_in);
        return std::nullopt;
    }
    // Drops the CR of a CR LF line end.
    if (line.endsWith('\r')) {
        line.chop(1);
    }
    return QString::fromUtf8(line);
}

TMyInputResult TTerminalPrompts::InputBox(const QString& title, const QString& prompt,
                                          const QString& initialText, const QByteArray& pictureData,
                                          const QString& pictureType, bool showPicture,
                                          bool password) {
    writeHeader(title, prompt);
    if (!m_interactive) {
        write(QStringLiteral("(brak odpowiedzi: anulowano)\n"));
        // A default TMyInputResult is the cancelled result.
        return {};
    }
    // The file lives until the answer is in, so the user can open it meanwhile.
    std::optional<QTemporaryFile> picture;
    // A file is written only when showing was asked for, there is data, and the type is one of the
    // four known ones.
    if (showPicture && !pictureData.isEmpty() && IsKnownPictureType(pictureType)) {
        // The type as suffix lets a viewer recognise the file. The QTemporaryFile is removed when
        // the optional goes out of scope at return.
        picture.emplace(QDir::tempPath() + QStringLiteral("/kurinos-obrazek-XXXXXX.") +
                        pictureType);
        // A short write or a failed open or flush counts as failure, and no path is shown.
        if (picture->open() && picture->write(pictureData) == pictureData.size() &&
            picture->flush()) {
            write(QStringLiteral("Obrazek: ") + QDir::toNativeSeparators(picture->fileName()) +
                  u'\n');
        } else {
            write(QStringLiteral("(nie udało się zapisać obrazka)\n"));
        }
    }
    QString ask = password ? QStringLiteral("Hasło") : QStringLiteral("Tekst");
    // The initial text is never echoed for a password.
    if (!initialText.isEmpty() && !password) {
        ask += QStringLiteral(" [") + TerminalText(initialText) + u']';
    }
    write(ask + QStringLiteral(" (Ctrl+D: anuluj): "));
    const std::optional<QString> line = readLine(password);
    if (!line) {
        write(QStringLiteral("\n(anulowano)\n"));
        return {};
    }
    // An empty reply takes initialText, also for a password, where it was not shown; with initial
    // "abc", Enter alone returns "abc".
    return {mrOk, line->isEmpty() ? initialText : *line};
}

bool TTerminalPrompts::Question(const QString& prompt, const QString& title) {
    writeHeader(title, prompt);
    // AlwaysYes answers yes. AlwaysNo, and Ask without a terminal, answer no, and the answer is
    // printed either way.
    if (m_mode != TAnswerMode::Ask || !m_interactive) {
        const bool yes = m_mode == TAnswerMode::AlwaysYes;
        write(QStringLiteral("Odpowiedź: ") + YesNo(yes) + u'\n');
        return yes;
    }
    for (;;) {
        write(QStringLiteral("Tak/Nie [t/n]: "));
        const std::optional<QString> line = readLine(false);
        // End of input counts as No.
        if (!line) {
            write(QStringLiteral("\nOdpowiedź: Nie\n"));
            return false;
        }
        // An unrecognised word falls through and the question is asked again.
        if (const std::optional<bool> yes = ParseYesNo(*line)) {
            return *yes;
        }
    }
}

void TTerminalPrompts::Message(const QString& text, const QString& title) {
    writeHeader(title, text);
}

TChoiceAnswer TTerminalPrompts::ChoiceBox(const QString& title, const QString& prompt,
                                          const QString& initialText, const QStringList& entries,
                                          int preselected, bool freeText) {
    writeHeader(title, prompt);
    if (!m_interactive) {
        write(QStringLiteral("(brak odpowiedzi: anulowano)\n"));
        return {};
    }
    // Entries are numbered from 1, and the preselected one is marked with "* ".
    for (qsizetype i = 0; i < entries.size(); ++i) {
        write((i == preselected ? QStringLiteral("* ") : QStringLiteral("  ")) +
              QString::number(i + 1) + QStringLiteral(". ") + TerminalText(entries.at(i)) + u'\n');
    }
    // An out-of-range preselected index counts as none, so the default shown falls back to
    // initialText.
    const bool hasPreselection = preselected >= 0 && preselected < entries.size();
    const QString shown = hasPreselection ? entries.at(preselected) : initialText;
    for (;;) {
        QString ask = freeText ? QStringLiteral("Numer lub tekst") : QStringLiteral("Numer");
        if (!shown.isEmpty()) {
            ask += QStringLiteral(" [") + TerminalText(shown) + u']';
        }
        write(ask + QStringLiteral(" (Ctrl+D: anuluj): "));
        const std::optional<QString> line = readLine(false);
        if (!line) {
            write(QStringLiteral("\n(anulowano)\n"));
            return {};
        }
        const QString reply = line->trimmed();
        if (reply.isEmpty()) {
            // An empty reply accepts the default: the preselected index and its entry, or -1 with
            // initialText.
            return {true, hasPreselection ? preselected : -1, shown};
        }
        bool isNumber = false;
        const int number = reply.toInt(&isNumber);
        // Numbers from 1 to the entry count pick an entry, so "2" gives index 1. Any other number
        // falls through to the text match.
        if (isNumber && number >= 1 && number <= entries.size()) {
            return {true, number - 1, entries.at(number - 1)};
        }
        // The text lookup uses the untrimmed line and an exact, case-sensitive match.
        const int index = static_cast<int>(entries.indexOf(*line));
        // With freeText, an unmatched text is returned with index -1; without it, only listed
        // texts are accepted.
        if (freeText || index >= 0) {
            return {true, index, *line};
        }
        // The question repeats until an accepted reply or end of input.
        write(QStringLiteral("Nie ma takiej pozycji.\n"));
    }
}
