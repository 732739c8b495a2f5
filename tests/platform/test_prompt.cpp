/*
 * Exercises two prompts: a scripted one that answers from queues and logs what it was asked, and
 * the Qt one, worked through its file chooser. In the Qt test the code that plays the user is
 * registered first, because SaveAs returns its path only once the chooser has been accepted.
 */
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFileDialog>
#include <QLineEdit>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

#include "chooser_driver.h"
#include "platform/prompt.h"

TEST(ScriptedPrompt, AnswersInOrderAndRecordsEveryAsk) {
    CScriptedPrompt prompt;
    prompt.QueueMessageAnswer(IDYES);
    EXPECT_EQ(prompt.MessageBox("Save to File?", "File", MB_YESNO), IDYES);
    // An answer serves once. With the queue empty, a yes/no box gives IDNO and an OK box IDOK.
    EXPECT_EQ(prompt.MessageBox("Save to File?", "File", MB_YESNO), IDNO); // none queued
    EXPECT_EQ(prompt.MessageBox("File Write Error!", "", MB_OK), IDOK);

    prompt.QueuePath(std::string("/tmp/a.tm"));
    EXPECT_EQ(prompt.SaveAs({"Save", "/tmp/", "*.tm"}), std::optional<std::string>("/tmp/a.tm"));
    EXPECT_EQ(prompt.OpenFile({"Open", "/tmp/", "*.tm"}), std::nullopt);
    prompt.QueueColor(0x00FF00u);
    EXPECT_EQ(prompt.ChooseColor(0), std::optional<COLORREF>(0x00FF00u));
    EXPECT_EQ(prompt.BrowseFolder("Data folder", "/home"), std::nullopt);

    QDialog dialog;
    dialog.setWindowTitle("Monitor");
    // The function runs inside RunModal with the dialog passed to it, and what it returns becomes
    // RunModal's result. The second call finds none queued and gives IDCANCEL.
    prompt.QueueModal([](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Monitor");
        return IDOK;
    });
    EXPECT_EQ(prompt.RunModal(dialog), IDOK);
    EXPECT_EQ(prompt.RunModal(dialog), IDCANCEL);

    // Three message boxes, SaveAs, OpenFile, ChooseColor, BrowseFolder and two modal dialogs,
    // answered or not. BrowseFolder is therefore at index 6, with its start folder kept as the
    // caption.
    ASSERT_EQ(prompt.Asks().size(), 9u);
    EXPECT_EQ(prompt.Asks()[0].caption, "File");
    EXPECT_EQ(prompt.Asks()[0].flags, MB_YESNO);
    EXPECT_EQ(prompt.Asks()[3].kind, CPromptAsk::SaveAs);
    EXPECT_EQ(prompt.Asks()[6].caption, "/home");
    EXPECT_EQ(prompt.MessageTexts(),
              (std::vector<std::string>{"Save to File?", "Save to File?", "File Write Error!"}));
}

TEST(QtPrompt, AFileTypeChosenInTheListGivesATypedNameItsSuffix) {
    std::string folder = (std::filesystem::temp_directory_path() / "tenvra-prompt-XXXXXX").string();
    ASSERT_NE(mkdtemp(folder.data()), nullptr);
    CQtPrompt prompt;
    const CFileRequest request{"Save Picture", folder + "/0012_2026-03-09.png",
                               "PNG pictures (*.png);;PDF documents (*.pdf)", "png"};
    const struct {
        bool choosePdf;
        const char* typed; // "" keeps the proposed name
        const char* saved;
    } cases[] = {
        {false, "report", "report.png"},
        {true, "report", "report.pdf"},
        {true, "", "0012_2026-03-09.pdf"},  // the proposed name follows the type
        {true, "report.png", "report.png"}, // a suffix typed is the user's choice
    };
    for (const auto& c : cases) {
        // Must come before SaveAs in each round, as nothing after that call runs while the chooser
        // is open.
        WhenChooserShown([&c](QFileDialog& box) {
            auto* types = box.findChild<QComboBox*>("fileTypeCombo");
            auto* name = box.findChild<QLineEdit*>("fileNameEdit");
            ASSERT_NE(types, nullptr);
            ASSERT_NE(name, nullptr);
            ASSERT_EQ(types->count(), 2);
            EXPECT_EQ(name->text(), "0012_2026-03-09.png");
            if (c.choosePdf) {
                types->setFocus();
                // A key press makes the combo box report a choice by the user (activated), which
                // setCurrentIndex would not. Down moves from PNG to PDF, the second of two
                // entries.
                QTest::keyClick(types, Qt::Key_Down);
            }
            if (*c.typed != '\0') {
                name->setText(c.typed);
            }
            // Called by name because accept is protected in QFileDialog.
            QMetaObject::invokeMethod(&box, "accept"); // the Save button
        });
        const std::optional<std::string> path = prompt.SaveAs(request);
        ASSERT_TRUE(path.has_value()) << c.saved;
        EXPECT_EQ(*path, folder + "/" + c.saved);
    }
    std::filesystem::remove_all(folder);
}
