#include <QDialog>
#include <gtest/gtest.h>

#include "platform/prompt.h"

TEST(ScriptedPrompt, AnswersInOrderAndRecordsEveryAsk) {
    CScriptedPrompt prompt;
    prompt.QueueMessageAnswer(IDYES);
    EXPECT_EQ(prompt.MessageBox("Save to File?", "File", MB_YESNO), IDYES);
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
    prompt.QueueModal([](QDialog& d) {
        EXPECT_EQ(d.windowTitle(), "Monitor");
        return IDOK;
    });
    EXPECT_EQ(prompt.RunModal(dialog), IDOK);
    EXPECT_EQ(prompt.RunModal(dialog), IDCANCEL);

    ASSERT_EQ(prompt.Asks().size(), 9u);
    EXPECT_EQ(prompt.Asks()[0].caption, "File");
    EXPECT_EQ(prompt.Asks()[0].flags, MB_YESNO);
    EXPECT_EQ(prompt.Asks()[3].kind, CPromptAsk::SaveAs);
    EXPECT_EQ(prompt.Asks()[6].caption, "/home");
    EXPECT_EQ(prompt.MessageTexts(),
              (std::vector<std::string>{"Save to File?", "Save to File?", "File Write Error!"}));
}
