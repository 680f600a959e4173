// pellora-install --dir DIR --user NAME   creates a new installation
// pellora-install --update DIR            refreshes the program files of an installation
#include "Installation.h"

#include "app/passwords/Passwords.h"

#include <QCoreApplication>
#include <QStringList>

#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <optional>
#include <string>

namespace {

// Prints both accepted command forms to standard error and returns 2, the exit status main gives
// for every malformed command line.
int usage()
{
    std::cerr << "usage: pellora-install --dir DIR --user NAME\n"
                 "       pellora-install --update DIR\n"
                 "The first user's password is read from the terminal, or from standard input.\n";
    return 2;
}

// One line without its end; none at the end of input (Ctrl-D on an empty terminal line).
std::optional<std::string> readLine(bool hidden)
{
    termios saved {};
    // Echo is turned off only when hiding is asked and standard input is a terminal whose settings
    // can be read; otherwise the line is read as typed.
    const bool masked = hidden && tcgetattr(STDIN_FILENO, &saved) == 0;
    if (masked) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        // TCSAFLUSH drops input typed before the change, so it cannot become part of the hidden
        // line.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    const bool read = static_cast<bool>(std::getline(std::cin, line));
    if (masked) {
        // The saved settings come back even when the read fails, and a newline is printed because
        // the user's Enter was not echoed.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::cerr << '\n';
    }
    if (!read)
        return std::nullopt;
    // One trailing carriage return is removed, so a line ending in CR LF gives the same text as
    // one ending in LF.
    if (!line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

// From the terminal without echo, asked twice; otherwise the first line of standard input. None
// when the input ends before a password is given: the user has cancelled.
std::optional<QString> readPassword(const QString& user)
{
    // Piped input gets no prompt, no second entry and no empty check here; an empty line comes
    // back as an empty string, which main refuses.
    if (!isatty(STDIN_FILENO)) {
        const std::optional<std::string> line = readLine(false);
        return line ? std::optional<QString>(QString::fromStdString(*line)) : std::nullopt;
    }
    // Repeats until two equal, non-empty entries are typed; end of input at either prompt means
    // cancel.
    for (;;) {
        std::cerr << "Password for " << user.toStdString() << ": " << std::flush;
        const std::optional<std::string> first = readLine(true);
        if (!first)
            return std::nullopt;
        if (first->empty()) {
            std::cerr << "The password must not be empty.\n";
            continue;
        }
        std::cerr << "Again: " << std::flush;
        const std::optional<std::string> again = readLine(true);
        if (!again)
            return std::nullopt;
        if (*again == *first)
            return QString::fromStdString(*first);
        std::cerr << "The two passwords differ.\n";
    }
}

}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments().mid(1);
    QString dir, user, update;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args[i];
        // Every option needs a value after it: "--dir /x --user" fails at i = 2, since 3 >= 3. A
        // repeated option keeps its last value.
        if (i + 1 >= args.size())
            return usage();
        if (a == QLatin1String("--dir"))
            dir = args[++i];
        else if (a == QLatin1String("--user"))
            user = args[++i].trimmed();
        else if (a == QLatin1String("--update"))
            update = args[++i];
        else
            return usage();
    }
    // Exactly one form passes. With only --dir given, true == true fails. With --update and --dir
    // given, the second test fails. A blank --user is trimmed to empty and fails too.
    if (update.isEmpty() == (dir.isEmpty() || user.isEmpty())
        || (!update.isEmpty() && !(dir + user).isEmpty()))
        return usage();

    try {
        // The list of program files lies beside the installer, which finds its files from there.
        const auto files = install::programFiles(
            QCoreApplication::applicationDirPath() + QStringLiteral("/program-files.txt"));
        if (!update.isEmpty()) {
            install::updateInstallation(update, files);
            return 0;
        }
        // An existing installation is refused before any password is asked for.
        if (install::isInstallation(dir)) {
            std::cerr << "pellora-install: " << dir.toStdString()
                      << " holds an installation already; it is left as it is\n";
            return 1;
        }
        const std::optional<QString> typed = readPassword(user);
        if (!typed) {
            std::cerr << "pellora-install: cancelled at the end of input; nothing was installed\n";
            return 1;
        }
        const QString& password = *typed;
        if (password.isEmpty()) {
            std::cerr << "pellora-install: no password given\n";
            return 1;
        }
        // Only the hashed form is passed on, and an empty hash counts as a failure.
        const QString stored = EDclass::HashPassword(password);
        if (stored.isEmpty()) {
            std::cerr << "pellora-install: the password could not be hashed\n";
            return 1;
        }
        install::createInstallation(dir, { user, stored }, files);
        std::cerr << "Installed in " << dir.toStdString() << " for the user " << user.toStdString()
                  << ".\n";
        return 0;
    } catch (const install::InstallError& e) {
        std::cerr << "pellora-install: " << e.what() << '\n';
        return 1;
    }
}
