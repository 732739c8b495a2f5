#pragma once
// Paths between the program's bytes and Qt's file choosers, which hold paths as text: a
// folder whose name is no UTF-8 cannot be handed to a chooser by its name (Qt's text for it
// names no folder, and Qt lists no such entry), and a name a chooser gives back has lost its
// odd bytes. A chooser is started in such a folder through an alias that keeps the bytes (the
// folder held open, seen as /proc/self/fd/N), and what it returns is mapped back onto the
// real names on disk.
#include <QString>
#include <string>

// Resolves text, an absolute path as a chooser gives it, below base (bytes; "" for the root)
// against the entries on disk: a component that reads exactly as UTF-8 is that name; any
// other is the one entry of its folder whose name reads as it. The last component may name
// nothing yet when lastMayBeNew (a file to be made): it is then proposedName when it reads
// as that, else its text. False with a message for the user when a component names no entry
// or when several entries read alike.
bool ResolveChosenPath(const std::string& base, const QString& text, bool lastMayBeNew,
                       const std::string& proposedName, std::string& path, std::string& error);

// Where a chooser starts for initialPath (a folder, or a folder and a file name; bytes), and
// its answer as the real path. Holds the alias open while it lives.
class CChooserStart {
public:
    explicit CChooserStart(const std::string& initialPath);
    ~CChooserStart();
    CChooserStart(const CChooserStart&) = delete;
    CChooserStart& operator=(const CChooserStart&) = delete;

    // What the chooser is given to start in.
    const QString& Text() const { return m_text; }
    // The real folder, shown for people, when the chooser starts at an alias; "" otherwise.
    std::string AliasedFolder() const;
    // The chooser's answer as the real path, or false with a message for the user.
    bool Resolve(const QString& chosen, bool lastMayBeNew, std::string& path,
                 std::string& error) const;

private:
    int m_fd = -1;
    QString m_alias;      // "/proc/self/fd/N", "" when none
    std::string m_folder; // the folder the alias stands for
    std::string m_name;   // the proposed file name's bytes, "" when none
    QString m_text;
};
