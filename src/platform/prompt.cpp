/*
 * Implements the prompt interface twice: once with Qt dialogs and once with queued answers for
 * tests. The path choosers of the Qt version build a CChooserStart from the proposed path and run
 * through Choose, which turns the text Qt returns into a path on disk and repeats the chooser when
 * that fails. SaveAs adds a loop of its own around Choose for the question about replacing a file.
 * The scripted version first records what was asked, then takes the front entry of a queue, or
 * gives a fixed answer when that queue is empty; its three path choosers share one queue.
 */
#include "platform/prompt.h"

#include <QColorDialog>
#include <QDialog>
#include <QFile>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QString>
#include <sys/stat.h>

#include "platform/chosen_path.h"
#include "platform/paths.h"

namespace {

QString Q(const std::string& s) {
    return QString::fromStdString(s);
}

// "png" of "PNG pictures (*.png)"; "" for a type without one suffix ("All files (*)").
QString SuffixOfFilter(const QString& filter) {
    // The suffix must directly follow "(*." and end at a blank or ")". So "(*.jpg *.jpeg)" gives
    // "jpg", the first of the two, while "(*.tar.gz)" gives "" because a dot follows "tar".
    static const QRegularExpression pattern(QStringLiteral("\\(\\*\\.([A-Za-z0-9]+)[ )]"));
    const QRegularExpressionMatch match = pattern.match(filter);
    return match.hasMatch() ? match.captured(1) : QString();
}

// A chooser's title, naming the real folder when it starts at an alias of it.
QString ChooserTitle(const std::string& title, const CChooserStart& start) {
    const std::string folder = start.AliasedFolder();
    return Q(folder.empty() ? title : title + " \u2014 in " + folder);
}

// lstat does not follow a symbolic link, so a link whose target is gone still counts as existing.
// Any failure of the call, such as a folder that may not be searched, reads as not existing.
bool Exists(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0;
}

} // namespace

// Runs chooser until it is cancelled or gives an answer that maps onto the disk; a name that
// cannot be mapped is told, and the chooser shown again.
std::optional<std::string> CQtPrompt::Choose(const std::string& title, const CChooserStart& start,
                                             bool lastMayBeNew,
                                             const std::function<QString()>& chooser) {
    for (;;) {
        const QString chosen = chooser();
        // An empty answer is how the chooser callbacks report a cancel, and it is the only way out
        // of the loop without a path.
        if (chosen.isEmpty()) {
            return std::nullopt;
        }
        std::string path, error;
        if (start.Resolve(chosen, lastMayBeNew, path, error)) {
            return path;
        }
        MessageBox(error, title, MB_OK | MB_ICONEXCLAMATION);
    }
}

int CQtPrompt::MessageBox(const std::string& text, const std::string& caption, UINT flags) {
    QMessageBox box(m_parent);
    box.setText(Q(text));
    box.setWindowTitle(Q(caption));
    // Icon values are numbers, not single bits: MB_ICONEXCLAMATION (0x30) contains the bits of
    // both MB_ICONSTOP and MB_ICONQUESTION. They must be compared after masking. For example,
    // MB_YESNO | MB_ICONEXCLAMATION is 0x34, which splits into icon 0x30 and buttons 0x4.
    switch (flags & MB_ICONMASK) {
    case MB_ICONSTOP:
        box.setIcon(QMessageBox::Critical);
        break;
    case MB_ICONQUESTION:
        box.setIcon(QMessageBox::Question);
        break;
    case MB_ICONEXCLAMATION:
        box.setIcon(QMessageBox::Warning);
        break;
    case MB_ICONINFORMATION:
        box.setIcon(QMessageBox::Information);
        break;
    default:
        break;
    }
    QPushButton* saveAs = nullptr;
    switch (flags & MB_TYPEMASK) {
    case MB_OKCANCEL:
        box.setStandardButtons(QMessageBox::Ok | QMessageBox::Cancel);
        break;
    case MB_YESNOCANCEL:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
        break;
    case MB_YESNO:
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        break;
    case MB_SAVEASOK:
        saveAs = box.addButton("Save As...", QMessageBox::AcceptRole);
        box.addButton(QMessageBox::Ok);
        box.setDefaultButton(saveAs);
        break;
    default:
        box.setStandardButtons(QMessageBox::Ok);
        break;
    }
    const int chosen = box.exec();
    // Save As is a custom button without a standard button code, so the result of exec() cannot
    // identify it and the clicked button is compared instead. Any other ending counts as OK.
    if ((flags & MB_TYPEMASK) == MB_SAVEASOK) {
        return box.clickedButton() == saveAs ? IDSAVEAS : IDOK;
    }
    switch (chosen) {
    case QMessageBox::Yes:
        return IDYES;
    case QMessageBox::No:
        return IDNO;
    case QMessageBox::Cancel:
        return IDCANCEL;
    default:
        // A Yes/No box that ends without either button answers No, so dismissing it never passes
        // as consent.
        return (flags & MB_TYPEMASK) == MB_YESNO ? IDNO : IDOK;
    }
}

std::optional<std::string> CQtPrompt::SaveAs(const CFileRequest& request) {
    // The start and the dialog live outside the loop, so a repeated question shows the same dialog
    // object with the suffix set so far.
    const CChooserStart start(request.initialPath);
    QFileDialog dialog(m_parent, ChooserTitle(request.title, start), start.Text(),
                       Q(request.filter));
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // Without a default suffix in the request the filter is not watched either, so a typed name
    // then stays as typed whichever file type is chosen.
    if (!request.defaultSuffix.empty()) {
        dialog.setDefaultSuffix(Q(request.defaultSuffix));
        // Choosing "PDF documents (*.pdf)" and typing "report" means report.pdf.
        QObject::connect(&dialog, &QFileDialog::filterSelected, &dialog,
                         [&dialog](const QString& filter) {
                             const QString suffix = SuffixOfFilter(filter);
                             // A filter without a suffix leaves the previous one in force: after
                             // "PDF documents (*.pdf)", switching to "All files (*)" still appends
                             // pdf.
                             if (!suffix.isEmpty()) {
                                 dialog.setDefaultSuffix(suffix);
                             }
                         });
    }
    for (;;) {
        const std::optional<std::string> path =
            Choose(request.title, start, true, [&dialog]() -> QString {
                if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) {
                    return {};
                }
                return dialog.selectedFiles().front();
            });
        // The chooser asked before replacing the name it holds; a file whose bytes it could
        // not name is asked about here.
        if (!path || !Exists(*path) ||
            Exists(QFile::encodeName(dialog.selectedFiles().front()).toStdString()) ||
            MessageBox(PathForDisplay(*path) + " already exists.\nDo you want to replace it?",
                       request.title, MB_YESNO | MB_ICONEXCLAMATION) == IDYES) {
            // Reached on a cancel, for a path where nothing exists, when Qt's own encoding of the
            // name exists too, or after a Yes. The order of the tests matters: path is checked
            // before it is dereferenced, and selectedFiles() is read only after an accepted,
            // non-empty choice. Any other answer shows the dialog again.
            return path;
        }
    }
}

std::optional<std::string> CQtPrompt::OpenFile(const CFileRequest& request) {
    const CChooserStart start(request.initialPath);
    // Unlike in SaveAs, each round opens a new chooser, which begins again at the start folder.
    // The captures by reference are sound because Choose calls the function only before it
    // returns.
    return Choose(request.title, start, false, [&] {
        return QFileDialog::getOpenFileName(m_parent, ChooserTitle(request.title, start),
                                            start.Text(), Q(request.filter));
    });
}

std::optional<COLORREF> CQtPrompt::ChooseColor(COLORREF initial) {
    QColor chosen = QColorDialog::getColor(
        QColor(GetRValue(initial), GetGValue(initial), GetBValue(initial)), m_parent);
    // Cancelling the colour dialog yields an invalid QColor.
    if (!chosen.isValid()) {
        return std::nullopt;
    }
    return RGB(chosen.red(), chosen.green(), chosen.blue());
}

std::optional<std::string> CQtPrompt::BrowseFolder(const std::string& title,
                                                   const std::string& initialFolder) {
    const CChooserStart start(initialFolder);
    return Choose(title, start, false, [&] {
        return QFileDialog::getExistingDirectory(m_parent, ChooserTitle(title, start),
                                                 start.Text());
    });
}

int CQtPrompt::RunModal(QDialog& dialog) {
    return dialog.exec() == QDialog::Accepted ? IDOK : IDCANCEL;
}

std::vector<std::string> CScriptedPrompt::MessageTexts() const {
    std::vector<std::string> texts;
    for (const CPromptAsk& ask : m_asks) {
        if (ask.kind == CPromptAsk::Message) {
            texts.push_back(ask.text);
        }
    }
    return texts;
}

int CScriptedPrompt::MessageBox(const std::string& text, const std::string& caption, UINT flags) {
    // Recorded before the answer runs, so a handler that looks at Asks() finds its own question
    // there.
    m_asks.push_back({CPromptAsk::Message, text, caption, flags});
    if (!m_messageAnswers.empty()) {
        // The handler is moved out and popped before it is called. It may itself cause another
        // message box, which then takes the next answer instead of this one again, and it may
        // queue more answers.
        auto answer = std::move(m_messageAnswers.front());
        m_messageAnswers.pop_front();
        return answer(text);
    }
    switch (flags & MB_TYPEMASK) {
    case MB_YESNO:
        return IDNO;
    case MB_OKCANCEL:
    case MB_YESNOCANCEL:
        return IDCANCEL;
    // MB_SAVEASOK lands here as well, so an unanswered "Save As..." box counts as OK.
    default:
        return IDOK;
    }
}

// Answers are handed out in the order of the calls, whatever the kind of chooser: a path queued
// for OpenFile goes to a SaveAs that happens to come first.
std::optional<std::string> CScriptedPrompt::NextPath(const CFileRequest& request) {
    if (m_paths.empty()) {
        return std::nullopt;
    }
    auto answer = std::move(m_paths.front());
    m_paths.pop_front();
    return answer(request);
}

std::optional<std::string> CScriptedPrompt::SaveAs(const CFileRequest& request) {
    m_asks.push_back({CPromptAsk::SaveAs, request.title, request.initialPath, 0, request.filter});
    return NextPath(request);
}

std::optional<std::string> CScriptedPrompt::OpenFile(const CFileRequest& request) {
    m_asks.push_back({CPromptAsk::OpenFile, request.title, request.initialPath, 0, request.filter});
    return NextPath(request);
}

std::optional<COLORREF> CScriptedPrompt::ChooseColor(COLORREF initial) {
    // The proposed colour is kept in the caption field as decimal text, so an initial value of 255
    // is recorded as "255".
    m_asks.push_back({CPromptAsk::Color, "", std::to_string(initial), 0});
    // An empty queue and a queued empty optional look the same to the caller: both are a cancel.
    if (m_colors.empty()) {
        return std::nullopt;
    }
    auto color = m_colors.front();
    m_colors.pop_front();
    return color;
}

std::optional<std::string> CScriptedPrompt::BrowseFolder(const std::string& title,
                                                         const std::string& initialFolder) {
    m_asks.push_back({CPromptAsk::Folder, title, initialFolder, 0});
    // The folder question is wrapped as a request with an empty filter, so that one handler type
    // serves files and folders.
    return NextPath({title, initialFolder, ""});
}

int CScriptedPrompt::RunModal(QDialog& dialog) {
    m_asks.push_back({CPromptAsk::Modal, dialog.windowTitle().toStdString(), "", 0});
    if (m_modals.empty()) {
        return IDCANCEL;
    }
    // The dialog is not run here; the handler works on it directly and its return value is passed
    // on unchanged. As with messages, it is popped first so that a nested modal dialog gets the
    // next handler.
    auto handler = std::move(m_modals.front());
    m_modals.pop_front();
    return handler(dialog);
}
