#pragma once
// The one way the program asks the user anything: message boxes, file and folder choosers,
// the colour chooser and modal runs of dialogs. The real service shows Qt dialogs; tests
// install CScriptedPrompt, which answers from the test and records what was asked.
#include <deque>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/types.h"

class CChooserStart;
class QDialog;
class QString;
class QWidget;

// Message box buttons and icons, and its answers.
constexpr UINT MB_OK = 0x0;
constexpr UINT MB_OKCANCEL = 0x1;
constexpr UINT MB_YESNOCANCEL = 0x3;
constexpr UINT MB_YESNO = 0x4;
constexpr UINT MB_SAVEASOK = 0x8; // "Save As..." and OK: a file could not be written
constexpr UINT MB_ICONSTOP = 0x10;
constexpr UINT MB_ICONQUESTION = 0x20;
constexpr UINT MB_ICONEXCLAMATION = 0x30;
constexpr UINT MB_ICONINFORMATION = 0x40;
constexpr UINT MB_TYPEMASK = 0xF;
constexpr UINT MB_ICONMASK = 0xF0;

constexpr int IDOK = 1;
constexpr int IDCANCEL = 2;
constexpr int IDYES = 6;
constexpr int IDNO = 7;
constexpr int IDSAVEAS = 100;

struct CFileRequest {
    std::string title;
    std::string initialPath;        // folder or full path proposed to the user
    std::string filter;             // Qt filter text, e.g. "Timer files (*.tm)"
    std::string defaultSuffix = {}; // added to a typed name without one, e.g. "007"
};

class IPrompt {
public:
    virtual ~IPrompt() = default;
    virtual int MessageBox(const std::string& text, const std::string& caption, UINT flags) = 0;
    // The chosen path, or nothing when cancelled. SaveAs asks before replacing a file; a
    // name typed without a suffix gets the one of the file type chosen in the list (the
    // request's default suffix until one is chosen).
    virtual std::optional<std::string> SaveAs(const CFileRequest& request) = 0;
    virtual std::optional<std::string> OpenFile(const CFileRequest& request) = 0;
    virtual std::optional<COLORREF> ChooseColor(COLORREF initial) = 0;
    virtual std::optional<std::string> BrowseFolder(const std::string& title,
                                                    const std::string& initialFolder) = 0;
    // Runs a dialog modally: IDOK when accepted, IDCANCEL otherwise.
    virtual int RunModal(QDialog& dialog) = 0;
};

class CQtPrompt : public IPrompt {
public:
    explicit CQtPrompt(QWidget* parent = nullptr) : m_parent(parent) {}
    void SetParent(QWidget* parent) { m_parent = parent; }

    int MessageBox(const std::string& text, const std::string& caption, UINT flags) override;
    std::optional<std::string> SaveAs(const CFileRequest& request) override;
    std::optional<std::string> OpenFile(const CFileRequest& request) override;
    std::optional<COLORREF> ChooseColor(COLORREF initial) override;
    std::optional<std::string> BrowseFolder(const std::string& title,
                                            const std::string& initialFolder) override;
    int RunModal(QDialog& dialog) override;

private:
    std::optional<std::string> Choose(const std::string& title, const CChooserStart& start,
                                      bool lastMayBeNew, const std::function<QString()>& chooser);

    QWidget* m_parent;
};

// What a test saw asked.
struct CPromptAsk {
    enum Kind { Message, SaveAs, OpenFile, Color, Folder, Modal } kind;
    std::string text;    // message text, or dialog / chooser title
    std::string caption; // message caption, or the proposed path
    UINT flags = 0;
    std::string filter = {}; // a chooser's file-type list
};

class CScriptedPrompt : public IPrompt {
public:
    // Answers are taken in order; with none queued a message box answers IDOK (IDNO for
    // Yes/No boxes, IDCANCEL for boxes with a cancel button), choosers are cancelled and
    // modal dialogs rejected.
    void QueueMessageAnswer(int answer) {
        m_messageAnswers.push_back([answer](const std::string&) { return answer; });
    }
    // The next message box is answered by handler, which sees its text and may do what
    // the user could do while the box is open (the box's event loop handling messages).
    void QueueMessageHandler(std::function<int(const std::string& text)> handler) {
        m_messageAnswers.push_back(std::move(handler));
    }
    void QueuePath(std::optional<std::string> path) {
        m_paths.push_back([path](const CFileRequest&) { return path; });
    }
    // The next chooser is answered by handler, which sees what was asked (a folder chooser's
    // title and start folder as a request) and may answer through the real chooser.
    void QueuePathHandler(std::function<std::optional<std::string>(const CFileRequest&)> handler) {
        m_paths.push_back(std::move(handler));
    }
    void QueueColor(std::optional<COLORREF> color) { m_colors.push_back(color); }
    // A modal handler may work the dialog's controls; it returns IDOK or IDCANCEL.
    void QueueModal(std::function<int(QDialog&)> handler) {
        m_modals.push_back(std::move(handler));
    }

    const std::vector<CPromptAsk>& Asks() const { return m_asks; }
    std::vector<std::string> MessageTexts() const;
    void ClearAsks() { m_asks.clear(); }

    int MessageBox(const std::string& text, const std::string& caption, UINT flags) override;
    std::optional<std::string> SaveAs(const CFileRequest& request) override;
    std::optional<std::string> OpenFile(const CFileRequest& request) override;
    std::optional<COLORREF> ChooseColor(COLORREF initial) override;
    std::optional<std::string> BrowseFolder(const std::string& title,
                                            const std::string& initialFolder) override;
    int RunModal(QDialog& dialog) override;

private:
    std::optional<std::string> NextPath(const CFileRequest& request);

    std::vector<CPromptAsk> m_asks;
    std::deque<std::function<int(const std::string&)>> m_messageAnswers;
    std::deque<std::function<std::optional<std::string>(const CFileRequest&)>> m_paths;
    std::deque<std::optional<COLORREF>> m_colors;
    std::deque<std::function<int(QDialog&)>> m_modals;
};
